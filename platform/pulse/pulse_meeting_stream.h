#pragma once

#include "platform/pulse/pulse_connection.h"

#include "core/capture/meeting_source.h"
#include "core/capture/ports.h"

#include <memory>
#include <string>
#include <string_view>

namespace norvail {

class CaptureClock;

// The texts this source shows the consultant.
namespace meetingStreamText {
inline constexpr std::string_view ownProcess = meetingSourceText::ownProcess;
inline constexpr std::string_view routeChanged
    = "The system output route changed. Capture stopped; confirm the selected meeting source and "
      "start again.";
// A process's stream of the process engine failing: its recording is gone.
inline constexpr std::string_view captureChanged
    = "The meeting process's playback stream changed availability. Capture stopped; start again "
      "after checking the output route.";
inline constexpr std::string_view connectAction = "Connecting to the meeting process's audio";
inline constexpr std::string_view createAction = "Creating the meeting capture stream";
// "The selected process N has no audio playback stream. Capture scope was not broadened."
[[nodiscard]] std::string noPlayback(std::int32_t processID);
// action + " failed (PulseAudio: " + the error's text + "). No fallback source was selected."
[[nodiscard]] std::string failed(std::string_view action, int code);
// "Meeting output stopped: " + the error's text + ". Permission or source availability may have
// changed; start again after checking the selected source."
[[nodiscard]] std::string stopped(int code);
} // namespace meetingStreamText

// Makes the meeting streams of the sound server: one process's playback (every stream it plays,
// followed as it closes and opens them; as the scope asks, a move of it to another output, or a
// change of the default output, ends the run, or the stream is followed to the output it moved
// to) or everything on the default output (followed to the new default output's monitor when the
// default changes or its device goes away). Each jump is a gap on the timeline. A process scope
// is refused for our own process and for a process with no playback stream; no failure ever
// broadens the capture to all output.
class PulseMeetingStreamFactory final : public MeetingStreamFactory {
public:
    // All three must outlive the factory and every stream it makes.
    PulseMeetingStreamFactory(
        PulseConnection& connection, ProcessProbe& probe, const CaptureClock& clock);

    // Throws `AudioCaptureError::unavailable` for our own process (checked here, before anything
    // is made); the rest is checked by the stream's `start()`.
    [[nodiscard]] std::unique_ptr<MeetingStream> makeStream(const MeetingStreamScope& scope,
        std::shared_ptr<AudioPacketPool> pool, MeetingStreamEvents events) override;
    [[nodiscard]] bool hasPlayback(std::int32_t processID) override;

private:
    PulseConnection& m_connection;
    ProcessProbe& m_probe;
    const CaptureClock& m_clock;
};

} // namespace norvail
