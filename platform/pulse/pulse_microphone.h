#pragma once

#include "platform/pulse/pulse_connection.h"

#include "core/capture/ports.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace norvail {

class CaptureClock;
class IdentifierSource;
class Executor;

// The texts the microphone streams show the consultant.
namespace microphoneText {
inline constexpr std::string_view selectedUnavailable
    = "The selected microphone is unavailable. Reconnect it or choose another input before "
      "starting capture.";
inline constexpr std::string_view selectedChanged
    = "The selected microphone or audio output changed. Reconnect the microphone or choose an "
      "input while off record, then resume.";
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
// "Could not " + operation + " (PulseAudio error " + code + ")."
[[nodiscard]] std::string check(std::string_view operation, int code);
} // namespace microphoneText

// Echo cancellation could not be started for this attempt. It never reaches the consultant:
// the microphone source answers it by opening again without voice processing.
class VoiceProcessingStartFailure final : public std::exception {
public:
    const char* what() const noexcept override { return "VoiceProcessingStartFailure"; }
};

// The microphone on the sound server. Three ways of opening:
// - no device chosen: a record stream on the server's default input, which follows the default
//   as it changes; a move or a change of the default input or output calls `changed`;
// - a device chosen, no voice processing: a stream bound to that source alone (never moved),
//   opened corked and started by `start()`; its removal ends the run with the chosen-device
//   message and a change of its format calls `changed`;
// - voice processing: the echo canceller module over the chosen or default input and the default
//   output, recorded through the source it creates; any failure of it is a
//   `VoiceProcessingStartFailure`.
// Audio reaches the pool only while the request's attempt publishes and intake is open.
class PulseMicrophoneBackend final : public MicrophoneBackend {
public:
    // All must outlive the backend and its streams; `main` runs the listeners' blocks.
    PulseMicrophoneBackend(PulseConnection& connection, Executor& main, const CaptureClock& clock,
        IdentifierSource& identifiers);

    [[nodiscard]] std::vector<MicrophoneDevice> devices() override;
    // Throws `AudioCaptureError` or, with voice processing, `VoiceProcessingStartFailure`.
    [[nodiscard]] std::unique_ptr<MicrophoneStream> open(MicrophoneStreamRequest request) override;

private:
    PulseConnection& m_connection;
    Executor& m_main;
    const CaptureClock& m_clock;
    IdentifierSource& m_identifiers;
};

} // namespace norvail
