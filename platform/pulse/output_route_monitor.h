#pragma once

#include "platform/pulse/pulse_listeners.h"

#include <functional>
#include <optional>
#include <string>

namespace norvail {

// Keeps `likelySpeakers` current for the live call screen while it is shown: a listener on the
// server's default output and one on that output's active port. Lives on the main thread (the
// executor its listeners run on); the observer is told only when the value changes.
class OutputRouteMonitor {
public:
    OutputRouteMonitor(PulseConnection& connection, Executor& main);

    [[nodiscard]] bool likelySpeakers() const noexcept { return m_likelySpeakers; }
    // Called after `likelySpeakers` took a different value.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

    // Registers the default-output listener once (a failed registration is tried again by the
    // next start), then refreshes.
    void start();
    // Unregisters everything; `likelySpeakers` keeps its last value.
    void stop();
    // Reads the default output anew, moves the port listener to it and re-evaluates.
    void refresh();

    [[nodiscard]] bool started() const noexcept { return m_started; }
    [[nodiscard]] const std::optional<std::string>& watchedSink() const noexcept
    {
        return m_watchedSink;
    }

private:
    void publish(bool value);

    PulseConnection& m_connection;
    PulseListeners m_listeners;
    std::function<void()> m_observer;
    std::optional<std::string> m_watchedSink;
    bool m_started = false;
    bool m_likelySpeakers = false;
};

} // namespace norvail
