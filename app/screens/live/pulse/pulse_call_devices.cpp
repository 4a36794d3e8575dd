#include "app/screens/live/pulse/pulse_call_devices.h"

#include "platform/pulse/microphone_device_monitor.h"
#include "platform/pulse/output_route_monitor.h"
#include "platform/pulse/process_probe.h"

#include <unistd.h>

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

class PulseApplications final : public RunningApplications {
public:
    explicit PulseApplications(PulseConnection& connection)
        : m_connection(connection)
    {
    }
    [[nodiscard]] std::vector<audiosources::RunningApplication> list() override
    {
        return ownApplications(playingApplications(m_connection, ownProcessID()),
            static_cast<std::uint32_t>(::getuid()));
    }
    [[nodiscard]] std::int32_t ownProcessID() const override
    {
        return static_cast<std::int32_t>(::getpid());
    }

private:
    PulseConnection& m_connection;
};

} // namespace

std::vector<audiosources::RunningApplication> ownApplications(
    const std::vector<PlayingApplication>& playing, std::uint32_t user,
    const std::filesystem::path& proc)
{
    std::vector<audiosources::RunningApplication> applications;
    for (const PlayingApplication& application : playing) {
        if (processOwner(application.processID, proc) != user)
            continue;
        audiosources::RunningApplication entry;
        entry.processID = application.processID;
        if (application.named)
            entry.name = application.name;
        entry.executablePath = application.executable;
        entry.launchDate = application.startTime;
        entry.terminated = application.terminated;
        applications.push_back(std::move(entry));
    }
    return applications;
}

std::unique_ptr<RunningApplications> pulseRunningApplications(PulseConnection& connection)
{
    return std::make_unique<PulseApplications>(connection);
}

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
