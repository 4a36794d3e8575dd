#pragma once

#include "platform/pulse/pulse_connection.h"

#include "core/capture/microphone_source.h"
#include "core/capture/ports.h"

#include <memory>
#include <string>
#include <string_view>

namespace norvail {

class CaptureClock;
class Executor;

// The microphone on the sound server. Three ways of opening:
// - no device chosen: a record stream on the server's default input, which follows the default
//   as it changes; a move or a change of the default input or output calls `changed`;
// - a device chosen, no voice processing: a stream bound to that source alone (never moved),
//   opened corked and started by `start()`; its removal ends the run with the chosen-device
//   message and a change of its format calls `changed`;
// - voice processing: the chosen or default input as above, whose echo the capture session cancels
//   in the process; any failure of the open is a `VoiceProcessingStartFailure`.
// Audio reaches the pool only while the request's attempt publishes and intake is open.
class PulseMicrophoneBackend final : public MicrophoneBackend {
public:
    // All must outlive the backend and its streams; `main` runs the listeners' blocks.
    PulseMicrophoneBackend(PulseConnection& connection, Executor& main, const CaptureClock& clock);

    [[nodiscard]] std::vector<MicrophoneDevice> devices() override;
    // Throws `AudioCaptureError` or, with voice processing, `VoiceProcessingStartFailure`.
    [[nodiscard]] std::unique_ptr<MicrophoneStream> open(MicrophoneStreamRequest request) override;

private:
    PulseConnection& m_connection;
    Executor& m_main;
    const CaptureClock& m_clock;
};

} // namespace norvail
