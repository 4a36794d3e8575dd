/*
 * Supplies device readers that report nothing: the route never reads as loudspeakers, the
 * microphone list is always empty, the application list is empty and only the own process ID is
 * real. Observers are dropped, since no value ever changes, and start, stop and refresh do
 * nothing.
 */
#include "app/screens/live/live_devices.h"

#include <unistd.h>

namespace norvail {

namespace {

class UnlistedRoute final : public RouteMonitor {
public:
    [[nodiscard]] bool likelySpeakers() const override { return false; }
    void setObserver(std::function<void()>) override { }
    void start() override { }
    void stop() override { }
    void refresh() override { }
};

class UnlistedMicrophones final : public MicrophoneMonitor {
public:
    // A reference is returned, so the empty list is a member that lives as long as the monitor.
    [[nodiscard]] const std::vector<MicrophoneDevice>& devices() const override { return m_none; }
    void setObserver(std::function<void()>) override { }
    void start() override { }
    void stop() override { }
    void refresh() override { }

private:
    std::vector<MicrophoneDevice> m_none;
};

class UnlistedApplications final : public RunningApplications {
public:
    [[nodiscard]] std::vector<audiosources::RunningApplication> list() override { return {}; }
    [[nodiscard]] std::int32_t ownProcessID() const override
    {
        return static_cast<std::int32_t>(::getpid());
    }
};

} // namespace

LiveCallDevices unlistedLiveCallDevices()
{
    // Each factory makes a fresh instance on every call and converts it to the base interface's
    // pointer.
    return { [] { return std::unique_ptr<RouteMonitor>(std::make_unique<UnlistedRoute>()); },
        [] { return std::unique_ptr<MicrophoneMonitor>(std::make_unique<UnlistedMicrophones>()); },
        [] {
            return std::unique_ptr<RunningApplications>(std::make_unique<UnlistedApplications>());
        } };
}

} // namespace norvail
