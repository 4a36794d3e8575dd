#pragma once

#include "app/screens/live/live_devices.h"

#include <functional>
#include <memory>
#include <vector>

// Device fakes for the live call controls: what the test sets is what they report, and they
// count starts and stops. The set keeps the last monitor of each kind it made, and counts the
// stops of all of them, so that what a monitor did just before its owner dropped it stays seen.
namespace norvail::test {

class FakeRouteMonitor final : public RouteMonitor {
public:
    bool speakers = false;
    bool listening = false;
    int starts = 0;
    int stops = 0;
    int refreshes = 0;
    int* stopTally = nullptr;

    void setSpeakers(bool value)
    {
        speakers = value;
        if (m_observer)
            m_observer();
    }
    [[nodiscard]] bool likelySpeakers() const override { return speakers; }
    void setObserver(std::function<void()> observer) override { m_observer = std::move(observer); }
    void start() override
    {
        ++starts;
        listening = true;
    }
    void stop() override
    {
        ++stops;
        if (stopTally)
            ++*stopTally;
        listening = false;
    }
    void refresh() override { ++refreshes; }

private:
    std::function<void()> m_observer;
};

class FakeMicrophoneMonitor final : public MicrophoneMonitor {
public:
    // What the system offers; read on start and refresh.
    std::vector<MicrophoneDevice> available;
    bool listening = false;
    int starts = 0;
    int stops = 0;
    int* stopTally = nullptr;

    // A device plugged in or out while listening.
    void change(std::vector<MicrophoneDevice> devices)
    {
        available = std::move(devices);
        if (listening)
            read();
    }
    [[nodiscard]] const std::vector<MicrophoneDevice>& devices() const override
    {
        return m_devices;
    }
    void setObserver(std::function<void()> observer) override { m_observer = std::move(observer); }
    void start() override
    {
        ++starts;
        listening = true;
        read();
    }
    void stop() override
    {
        ++stops;
        if (stopTally)
            ++*stopTally;
        listening = false;
    }
    void refresh() override { read(); }

private:
    void read()
    {
        if (available == m_devices)
            return;
        m_devices = available;
        if (m_observer)
            m_observer();
    }

    std::vector<MicrophoneDevice> m_devices;
    std::function<void()> m_observer;
};

class FakeRunningApplications final : public RunningApplications {
public:
    std::vector<audiosources::RunningApplication> running;
    std::int32_t own = 4000;

    [[nodiscard]] std::vector<audiosources::RunningApplication> list() override { return running; }
    [[nodiscard]] std::int32_t ownProcessID() const override { return own; }
};

struct FakeDevices {
    FakeRouteMonitor* route = nullptr;
    FakeMicrophoneMonitor* microphones = nullptr;
    int routeStops = 0;
    int microphoneStops = 0;
    std::vector<audiosources::RunningApplication> running;
    std::vector<MicrophoneDevice> available;

    [[nodiscard]] LiveCallDevices devices()
    {
        return { [this] {
                    auto made = std::make_unique<FakeRouteMonitor>();
                    made->stopTally = &routeStops;
                    route = made.get();
                    return std::unique_ptr<RouteMonitor>(std::move(made));
                },
            [this] {
                auto made = std::make_unique<FakeMicrophoneMonitor>();
                made->available = available;
                made->stopTally = &microphoneStops;
                microphones = made.get();
                return std::unique_ptr<MicrophoneMonitor>(std::move(made));
            },
            [this] {
                auto made = std::make_unique<FakeRunningApplications>();
                made->running = running;
                return std::unique_ptr<RunningApplications>(std::move(made));
            } };
    }
};

} // namespace norvail::test
