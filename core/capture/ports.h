#pragma once

#include "core/capture/capture_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What capture asks of the operating system and the sound server, each behind an interface that
// tests replace. The clock is `CaptureClock` (core/clock) and work is posted to an `Executor`
// (core/concurrency).
namespace norvail {

class AudioPacketPool;
class MicrophoneAttempt;

// Permission to record the microphone. Plain Linux asks nobody, so its implementation always
// answers `authorized`.
enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    [[nodiscard]] virtual MicrophoneAuthorization status() = 0;
    // Asks the consultant; `done` receives whether access was granted, on any thread.
    virtual void request(std::function<void(bool granted)> done) = 0;
};

// Permission to record all system audio. The sound server asks for none, so the system gate
// always allows; tests reach the refusal path through their own.
class CaptureAccessGate {
public:
    virtual ~CaptureAccessGate() = default;
    [[nodiscard]] virtual bool preflight() = 0;
    // May ask the consultant; returns whether access is granted now.
    virtual bool request() = 0;
};

// Keeps watching a process until dropped.
class ProcessExitWatch {
public:
    virtual ~ProcessExitWatch() = default;
};

// Running processes, from /proc, kill(pid, 0) and pidfd_open.
class ProcessProbe {
public:
    virtual ~ProcessProbe() = default;
    [[nodiscard]] virtual std::int32_t ownProcessID() = 0;
    // Signal 0 reached the process or was refused for a reason other than its absence.
    [[nodiscard]] virtual bool isRunning(std::int32_t processID) = 0;
    // The process's identity: its executable's real path and its start time. Nothing for a
    // process id ≤ 0, our own, a zombie, an empty executable path or an unreadable start time.
    [[nodiscard]] virtual std::optional<AudioApplicationSelection> identity(std::int32_t processID)
        = 0;
    // Calls `exited` once, on the main thread, when the process ends; nothing when it cannot be
    // watched (it is already gone).
    [[nodiscard]] virtual std::unique_ptr<ProcessExitWatch> watchExit(
        std::int32_t processID, std::function<void()> exited)
        = 0;
};

// An application that is playing audio, as the picker lists it.
struct PickedApplication {
    std::int32_t processID = 0;
    std::string name;
    std::string executable;
    friend bool operator==(const PickedApplication&, const PickedApplication&) = default;
};

// Norvail's own chooser of the application whose audio a run records.
class ContentPicker {
public:
    struct Outcome {
        std::optional<PickedApplication> picked; // nothing: the consultant cancelled
        std::optional<int> failureCode; // the chooser could not open
    };
    virtual ~ContentPicker() = default;
    // Shows the chooser, with process `chosen` (the one the consultant chose before the start)
    // selected while it is listed; `done` runs once, on the main thread.
    virtual void present(std::int32_t chosen, std::function<void(Outcome)> done) = 0;
    // Closes a chooser still open; its `done` then reports a cancel.
    virtual void dismiss() = 0;
};

// What the sound server moving a process's playback to another output does to its meeting
// stream: end the run (the process engine), or follow the playback to its new output.
enum class MeetingRouteChange { endsRun, followed };

// What a meeting stream records: one process's playback, or everything on the default output.
struct MeetingStreamScope {
    std::optional<std::int32_t> processID;
    // Only for a process: everything on the default output always follows the default.
    MeetingRouteChange routeChange = MeetingRouteChange::endsRun;
    friend bool operator==(const MeetingStreamScope&, const MeetingStreamScope&) = default;
};

// How a running meeting stream reports, from the sound server's thread.
struct MeetingStreamEvents {
    std::function<void(std::string reason)> failed; // stopped for good
    std::function<void()> inactive; // the process has no playback stream left
    std::function<void()> active; // it has one again
    // Asked on the real-time thread before each delivery into the pool; must neither allocate
    // nor wait. Empty: always deliver.
    std::function<bool()> deliversAudio;
};

class MeetingStream {
public:
    virtual ~MeetingStream() = default;
    // Connects and starts delivering into the pool. Throws AudioCaptureError.
    virtual void start() = 0;
    // Stops delivering; safe to repeat.
    virtual void stop() = 0;
};

class MeetingStreamFactory {
public:
    virtual ~MeetingStreamFactory() = default;
    // Throws AudioCaptureError when the scope cannot be recorded.
    [[nodiscard]] virtual std::unique_ptr<MeetingStream> makeStream(const MeetingStreamScope& scope,
        std::shared_ptr<AudioPacketPool> pool, MeetingStreamEvents events)
        = 0;
    // Whether the process plays at least one stream right now.
    [[nodiscard]] virtual bool hasPlayback(std::int32_t processID) = 0;
    // A start refused in a way that one more stream, made the same way, may overcome. The sound
    // server has no such refusal.
    [[nodiscard]] virtual bool worthOneRetry(const AudioCaptureError&) const { return false; }
};

// One input device offered to the consultant.
struct MicrophoneDevice {
    std::string uid;
    std::string name;
    bool alive = true;
    friend bool operator==(const MicrophoneDevice&, const MicrophoneDevice&) = default;
};

// What a microphone stream records and where it delivers.
struct MicrophoneStreamRequest {
    std::optional<std::string> deviceUID; // nothing: follow the default input
    bool voiceProcessing = false;
    std::shared_ptr<AudioPacketPool> pool;
    std::shared_ptr<MicrophoneAttempt> attempt; // audio is delivered only while it publishes
    std::function<void()> changed; // route, device or format change, from the server's thread
    std::function<void(std::string reason)> failed; // the stream stopped for good
};

class MicrophoneStream {
public:
    virtual ~MicrophoneStream() = default;
    // Throws AudioCaptureError.
    virtual void start() = 0;
    // The stream still records the requested device with the format it opened with. Throws
    // AudioCaptureError.
    virtual void verify() = 0;
    // Stops delivery and releases the stream once; false when the server could not release it.
    virtual bool close() = 0;
};

// Removes what the far end played from near-end audio, 10 ms at a time: mono float samples at
// `rate()`, the far end's frame given before the near-end frame of the same moment. Used on one
// thread at a time.
class EchoCanceller {
public:
    virtual ~EchoCanceller() = default;
    [[nodiscard]] virtual std::uint32_t rate() const noexcept = 0;
    // Samples in one 10 ms frame.
    [[nodiscard]] std::size_t frameSize() const noexcept { return rate() / 100; }
    // How far ahead of each near-end frame the far end is to be given, in seconds. A canceller
    // that finds the echo's delay itself can only find it behind the far end it was given: the
    // lead keeps the echo behind its reference when the two streams' times are off by that
    // much.
    [[nodiscard]] virtual double referenceLead() const noexcept { return 0; }
    // The far end's next frame; false when the canceller failed.
    virtual bool reverse(std::span<const float> frame) = 0;
    // Cancels the echo in the near end's next frame, in place; false when the canceller failed.
    virtual bool process(std::span<float> frame) = 0;
};

class EchoCancellerFactory {
public:
    virtual ~EchoCancellerFactory() = default;
    // A new canceller, or nothing when this system cannot cancel echo.
    [[nodiscard]] virtual std::unique_ptr<EchoCanceller> make() = 0;
};

class MicrophoneBackend {
public:
    virtual ~MicrophoneBackend() = default;
    [[nodiscard]] virtual std::vector<MicrophoneDevice> devices() = 0;
    // Throws AudioCaptureError.
    [[nodiscard]] virtual std::unique_ptr<MicrophoneStream> open(MicrophoneStreamRequest request)
        = 0;
};

} // namespace norvail
