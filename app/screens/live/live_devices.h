#pragma once

#include "core/capture/ports.h"
#include "core/presentation/audio_source_rules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// What the live call controls read of the system while they are shown: whether sound plays
// through loudspeakers, the microphones on offer and the applications playing sound. Each is
// made when the controls are built and lives as long as they do.
namespace norvail {

// Follows the default output; `likelySpeakers` is false until the first reading.
class RouteMonitor {
public:
    virtual ~RouteMonitor() = default;
    [[nodiscard]] virtual bool likelySpeakers() const = 0;
    // Called after `likelySpeakers` took a different value.
    virtual void setObserver(std::function<void()> observer) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Reads the default output anew.
    virtual void refresh() = 0;
};

// The input devices on offer, kept current while started.
class MicrophoneMonitor {
public:
    virtual ~MicrophoneMonitor() = default;
    [[nodiscard]] virtual const std::vector<MicrophoneDevice>& devices() const = 0;
    // Called after the list changed.
    virtual void setObserver(std::function<void()> observer) = 0;
    virtual void start() = 0;
    // Stops listening; the list keeps its last value.
    virtual void stop() = 0;
    virtual void refresh() = 0;
};

// The applications playing sound now, one entry per process, in the system's order.
class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    [[nodiscard]] virtual std::vector<audiosources::RunningApplication> list() = 0;
    // Our own process, never offered.
    [[nodiscard]] virtual std::int32_t ownProcessID() const = 0;
};

struct LiveCallDevices {
    std::function<std::unique_ptr<RouteMonitor>()> makeRouteMonitor;
    std::function<std::unique_ptr<MicrophoneMonitor>()> makeMicrophoneMonitor;
    std::function<std::unique_ptr<RunningApplications>()> makeRunningApplications;
};

// For a process that has no sound-server listing: no loudspeaker reading, no microphone beyond
// the system default and no application to pick, so calls record the default input and all
// system audio.
[[nodiscard]] LiveCallDevices unlistedLiveCallDevices();

} // namespace norvail
