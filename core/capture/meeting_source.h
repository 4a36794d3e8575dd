#pragma once

#include "core/capture/application_picker.h"
#include "core/capture/native_source.h"
#include "core/capture/ports.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The meeting sources of a capture run, over the sound server's meeting streams: the process
// source (one process's playback, or all output) and the meeting source with its three scopes
// (all output, a process picked in Norvail's chooser, a chosen application with identity checks).
namespace norvail {

class AudioPacketPool;
class AudioSourceSignals;

namespace meetingSourceText {
inline constexpr std::string_view ownProcess = "Select a meeting process other than Norvail.";
inline constexpr std::string_view allOutput = "All-system output was explicitly selected. It "
                                              "includes every application playing on the "
                                              "default output.";
inline constexpr std::string_view mismatch
    = "The chosen application does not match the meeting source. Choose it again, then start.";
inline constexpr std::string_view accessRefused
    = "The sound server refused to record all system audio. Choose a selected app, or start "
      "again explicitly.";
inline constexpr std::string_view notFound
    = "Norvail could not find audio from the selected meeting application. Join the call audio, "
      "select it again, and start explicitly.";
inline constexpr std::string_view exited
    = "The selected meeting application exited. Capture stopped. Choose the application and "
      "start again.";
inline constexpr std::string_view noStream
    = "The selected meeting app has no audio stream right now. If meeting audio stops, rejoin "
      "the call audio.";
inline constexpr std::string_view streamBack
    = "Audio from the selected meeting app is available again.";
inline constexpr std::string_view retried
    = "The meeting capture stream was refused; retried once with the same selected process.";
} // namespace meetingSourceText

// The meeting process's playback, or everything on the default output.
class AudioProcessSource final : public AudioNativeSource {
public:
    AudioProcessSource(std::optional<std::int32_t> processID, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals, MeetingStreamFactory& factory,
        ProcessProbe& probe);
    ~AudioProcessSource() override;

    // Synchronous: `done` runs before `start` returns.
    void start(StartDone done) override;
    void stop(std::function<void()> done) override;

private:
    const std::optional<std::int32_t> m_processID;
    const std::shared_ptr<AudioPacketPool> m_pool;
    const std::shared_ptr<AudioSourceSignals> m_signals;
    MeetingStreamFactory& m_factory;
    ProcessProbe& m_probe;
    std::unique_ptr<MeetingStream> m_stream;
};

// Which stream's callbacks count, and whether its audio reaches the pool.
class AudioStreamCallbackGate {
public:
    // Real time: never waits; a held lock drops the buffer.
    [[nodiscard]] bool admits(std::uint64_t stream) noexcept;
    void activate(std::uint64_t stream, bool deliversAudio);
    // Lets the still active `stream` deliver; false when it is no longer active.
    [[nodiscard]] bool deliver(std::uint64_t stream);
    // Clears `stream` if it is the active one; true when it was.
    bool release(std::uint64_t stream);
    void clear();
    [[nodiscard]] bool isActive(std::uint64_t stream);

private:
    std::mutex m_lock;
    std::optional<std::uint64_t> m_active;
    bool m_deliversAudio = false;
};

class PulseMeetingSource final : public AudioNativeSource,
                                 public std::enable_shared_from_this<PulseMeetingSource> {
public:
    struct Ports {
        MeetingStreamFactory& factory;
        ProcessProbe& probe;
        ContentPicker& picker;
        CaptureAccessGate& access;
        Executor& main;
        const CaptureClock& clock;
    };

    PulseMeetingSource(std::optional<std::int32_t> processID, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals,
        std::optional<AudioApplicationSelection> selectedApplication, Ports ports);
    ~PulseMeetingSource() override;

    void start(StartDone done) override;
    void stop(std::function<void()> done) override;

    // What the stream's callbacks share with the source; they may outlive it.
    struct Shared;

private:
    void startStream(std::optional<MeetingApplicationIdentity> authorized);
    void finishPicker();
    void checkAccess(bool requestMissing);
    void checkRunning() const;

    const std::optional<std::int32_t> m_processID;
    const std::optional<AudioApplicationSelection> m_selectedApplication;
    Ports m_ports;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MeetingStream> m_stream;
    bool m_stopping = false;
    std::shared_ptr<ApplicationPickerRequest> m_picker;
    std::unique_ptr<ProcessExitWatch> m_exitWatch;
};

} // namespace norvail
