#include "app/screens/live/pulse/pulse_call_devices.h"

#include "platform/pulse/microphone_device_monitor.h"
#include "platform/pulse/output_route_monitor.h"

namespace norvail {

namespace {

class PulseRoute final : public RouteMonitor {
public:
    PulseRoute(PulseConnection& connection, Executor& main)
        : m_monitor(connection, main)
    {
    }
    [[nodiscard]] bool likelySpeakers() const override { return m_monitor.likelySpeakers(); }
    void setObserver(std::function<void()> observer) override
    {
        m_monitor.setObserver(std::move(observer));
    }
    void start() override { m_monitor.start(); }
    void stop() override { m_monitor.stop(); }
    void refresh() override { m_monitor.refresh(); }

private:
    OutputRouteMonitor m_monitor;
};

class PulseMicrophones final : public MicrophoneMonitor {
public:
    PulseMicrophones(PulseConnection& connection, Executor& main)
        : m_monitor(connection, main)
    {
    }
    [[nodiscard]] const std::vector<MicrophoneDevice>& devices() const override
    {
        return m_monitor.devices();
    }
    void setObserver(std::function<void()> observer) override
    {
        m_monitor.setObserver(std::move(observer));
    }
    void start() override { m_monitor.start(); }
    void stop() override { m_monitor.stop(); }
    void refresh() override { m_monitor.refresh(); }

private:
    MicrophoneDeviceMonitor m_monitor;
};

} // namespace

LiveCallDevices pulseCallDevices(PulseConnection& connection, Executor& main,
    std::function<std::unique_ptr<RunningApplications>()> makeRunningApplications)
{
    return { [&connection, &main] {
                return std::unique_ptr<RouteMonitor>(
                    std::make_unique<PulseRoute>(connection, main));
            },
        [&connection, &main] {
            return std::unique_ptr<MicrophoneMonitor>(
                std::make_unique<PulseMicrophones>(connection, main));
        },
        std::move(makeRunningApplications) };
}

} // namespace norvail
