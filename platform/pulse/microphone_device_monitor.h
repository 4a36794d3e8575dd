#pragma once

#include "platform/pulse/microphone_device.h"
#include "platform/pulse/pulse_listeners.h"

#include <functional>
#include <vector>

namespace norvail {

// The list of microphones for the live call screen's picker, kept current through a listener on
// the server's sources. Lives on the main thread; the observer is told only when the list
// changes (another device, name or order).
class MicrophoneDeviceMonitor {
public:
    MicrophoneDeviceMonitor(PulseConnection& connection, Executor& main);

    [[nodiscard]] const std::vector<MicrophoneDevice>& devices() const noexcept
    {
        return m_devices;
    }
    // Stores `devices`, telling the observer only when it differs from the current list.
    void setDevices(std::vector<MicrophoneDevice> devices);
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // Replaces any earlier registration with one listener for sources coming and going, then
    // reads the list (whether or not the registration succeeded).
    void start();
    // The screen's "Refresh microphones".
    void refresh();
    // Idle: the list keeps its last value.
    void stop() { m_listeners.removeAll(); }
    [[nodiscard]] PulseListeners& listeners() noexcept { return m_listeners; }

private:
    PulseConnection& m_connection;
    PulseListeners m_listeners;
    std::function<void()> m_observer;
    std::vector<MicrophoneDevice> m_devices;
};

} // namespace norvail
