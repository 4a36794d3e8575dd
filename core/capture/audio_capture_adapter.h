#pragma once

#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"
#include "core/capture/native_source.h"
#include "core/capture/ports.h"
#include "core/capture/speech_engine.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The one entry point into audio capture: it opens a capture run for a call, closes its intake at
// the call's cutoff, finishes or abandons it, and keeps the last run's counters. Every operation
// runs on the main thread; waits are continuations posted back to it, so the adapter never
// blocks, and work that lost a race ends with `AudioCaptureError::cancelled`.
namespace norvail {

class AudioEventMailbox;
class AudioPacketPool;
class AudioCaptureSession;

inline constexpr std::string_view microphoneShutdownWarningText
    = "The audio server could not release the selected microphone. Norvail stopped accepting "
      "its audio. Restart Norvail before using the selected microphone again.";

// The consumer's end of one run: the run's events in order, on the main thread. Cancelling it,
// or dropping it, revokes the run at once (nothing more is delivered) and lets the run shut
// down.
class CaptureEventStream {
public:
    using Next = std::function<void(std::optional<CaptureEvent>)>;

    CaptureEventStream(Executor& main, std::shared_ptr<AudioCaptureAuthority> authority,
        std::shared_ptr<AudioPacketPool> microphone, std::shared_ptr<AudioPacketPool> meeting,
        std::shared_ptr<AudioEventMailbox> mailbox);
    ~CaptureEventStream();
    CaptureEventStream(const CaptureEventStream&) = delete;
    CaptureEventStream& operator=(const CaptureEventStream&) = delete;

    // Asks for the next event; `done` runs on the main thread with it, or with nothing once the
    // run ended or the stream was cancelled. One request at a time.
    void next(Next done);
    void cancel();

private:
    Executor& m_main;
    std::shared_ptr<AudioCaptureAuthority> m_authority;
    std::shared_ptr<AudioPacketPool> m_microphone;
    std::shared_ptr<AudioPacketPool> m_meeting;
    std::shared_ptr<AudioEventMailbox> m_mailbox;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

class AudioCaptureAdapter {
public:
    struct Ports {
        Executor& main; // the application's main thread
        Executor& strand; // the session worker's thread
        const CaptureClock& clock;
        SpeechEngine& engine;
        MicrophoneAccess& microphoneAccess;
        ProcessProbe& processProbe;
        CaptureSourceFactory& sources;
        // Cancels the meeting's echo on the microphone; none: this system cannot.
        EchoCancellerFactory* echoCancellers = nullptr;
    };

    // The stream of a started run, or the error that ended the start.
    struct StartResult {
        std::unique_ptr<CaptureEventStream> stream;
        std::optional<AudioCaptureError> error;
    };

    explicit AudioCaptureAdapter(Ports ports);
    // Stops nothing: the caller stops or invalidates the run first. Continuations still on
    // their way find the adapter gone and do nothing.
    ~AudioCaptureAdapter();
    AudioCaptureAdapter(const AudioCaptureAdapter&) = delete;
    AudioCaptureAdapter& operator=(const AudioCaptureAdapter&) = delete;

    // Builds and starts a run; `done` runs once on the main thread.
    void start(CaptureConfiguration configuration, std::function<void(StartResult)> done);
    // Closes the current run's intake now without waiting and returns its cutoff (host
    // seconds); with no run, the current time.
    double stopAcquisition();
    // Ends the current run; with `finalize` the results of audio taken before the cutoff are
    // still delivered. `done` runs on the main thread once the run is shut down.
    void stop(bool finalize, std::function<void()> done);
    // Abandons the current run at once and shuts it down in the background.
    void invalidate();

    // Nothing when no run was ever begun; else the last begun run's counters, also after it ended.
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> diagnosticsSnapshot() const;
    [[nodiscard]] std::optional<std::string> microphoneShutdownWarning() const;
    // Whether a run exists (starting, running or finishing).
    [[nodiscard]] bool hasSession() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace norvail
