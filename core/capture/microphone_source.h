#pragma once

#include "core/capture/native_source.h"
#include "core/capture/ports.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The consultant's microphone for one capture run, over the sound server's microphone backend:
// echo cancellation first when asked for, one fallback without it, a restart without it when the
// route changes right after it started, and a run-ending failure for any later change. Echo
// cancellation runs in the process (the run's switch): it needs the run's meeting audio as its
// reference and a canceller this system can make.
namespace norvail {

class AudioPacketPool;
class AudioSourceSignals;
class EchoCancellationSwitch;
class MicrophoneAttempt;

// The texts the microphone shows the consultant.
namespace microphoneText {
inline constexpr std::string_view selectedUnavailable
    = "The selected microphone is unavailable. Reconnect it or choose another input before "
      "starting capture.";
inline constexpr std::string_view selectedChanged
    = "The selected microphone or audio output changed. Reconnect the microphone or choose an "
      "input while off record, then resume.";
inline constexpr std::string_view routeChanged
    = "The microphone or audio output changed. Capture stopped; press Resume to continue with "
      "the new device.";
inline constexpr std::string_view echoUnavailable
    = "Echo cancellation is unavailable on this microphone. Capture continues without it; wear "
      "headphones so your microphone doesn't pick up the other side.";
inline constexpr std::string_view restarted
    = "The audio route changed as echo cancellation started, so Norvail restarted your "
      "microphone without it. Wear headphones so your microphone doesn't pick up the other side.";
inline constexpr std::string_view notActive
    = "The selected microphone did not become the active input.";
inline constexpr std::string_view formatChanged
    = "The selected microphone changed format as capture started. Start again.";
inline constexpr std::string_view unsupportedFormat
    = "The selected microphone uses an unsupported audio format.";
inline constexpr std::string_view noRoute
    = "No usable microphone route is available. Select an input device and start again.";
inline constexpr std::string_view permission
    = "Microphone permission is unavailable. Allow Norvail to use the microphone in your "
      "desktop's privacy settings, then start again.";
inline constexpr std::string_view revoked
    = "Microphone permission was revoked before capture started.";
// "Could not " + operation + " (PulseAudio error " + code + ")."
[[nodiscard]] std::string check(std::string_view operation, int code);
// "The microphone could not start: " + description
[[nodiscard]] std::string couldNotStart(std::string_view description);
// "The microphone could not restart without echo cancellation: " + reason + ". Capture
// stopped; press Resume to try again."
[[nodiscard]] std::string restartFailed(std::string_view reason);
} // namespace microphoneText

inline constexpr std::string_view microphonePermissionText = microphoneText::permission;

// Echo cancellation could not be started for this attempt. It never leaves the microphone
// source, which answers it by opening again without echo cancellation.
class VoiceProcessingStartFailure final : public std::exception {
public:
    const char* what() const noexcept override { return "VoiceProcessingStartFailure"; }
};

class AudioMicrophoneSource final : public AudioNativeSource,
                                    public std::enable_shared_from_this<AudioMicrophoneSource> {
public:
    struct Ports {
        MicrophoneBackend& backend;
        MicrophoneAccess& access;
        Executor& main; // where a restart runs
        const CaptureClock& clock;
    };

    // `echo` may be null: echo cancellation is then unavailable.
    AudioMicrophoneSource(std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals, bool echoCancellation,
        std::optional<std::string> microphoneDeviceUID,
        std::shared_ptr<EchoCancellationSwitch> echo, Ports ports);
    ~AudioMicrophoneSource() override;

    // Synchronous: `done` runs before `start` returns.
    void start(StartDone done) override;
    void stop(std::function<void()> done) override;

    // The message a change ends the run with.
    [[nodiscard]] std::string_view changeMessage() const noexcept
    {
        return m_deviceUID ? microphoneText::selectedChanged : microphoneText::routeChanged;
    }

private:
    // One start attempt; throws `AudioCaptureError` or `VoiceProcessingStartFailure`, torn down.
    void open(bool voiceProcessing);
    void restartWithoutVoiceProcessing(const std::shared_ptr<MicrophoneAttempt>& attempt);
    void teardown();

    const std::shared_ptr<AudioPacketPool> m_pool;
    const std::shared_ptr<AudioSourceSignals> m_signals;
    const bool m_echoCancellation;
    const std::optional<std::string> m_deviceUID;
    const std::shared_ptr<EchoCancellationSwitch> m_echo;
    Ports m_ports;
    std::shared_ptr<MicrophoneAttempt> m_attempt;
    std::unique_ptr<MicrophoneStream> m_stream;
    bool m_echoEngaged = false;
    bool m_closed = false;
};

} // namespace norvail
