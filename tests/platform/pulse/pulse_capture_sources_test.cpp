/*
 * Checks that when the sound server cannot be reached, PulseCaptureSources refuses to make a
 * microphone source and keeps no connection. The failure must be an AudioCaptureError that starts
 * with the audio-server-unavailable prefix and tells the user to start PulseAudio or PipeWire.
 */
#include "platform/pulse/pulse_capture_sources.h"

#include "tests/support/fake_capture_ports.h"
#include "tests/support/manual_executor.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvail {
namespace {

// Without a sound server a run cannot make its sources, and says why.
TEST(PulseCaptureSources, NoSoundServerIsReportedAsTheAudioServerBeingUnavailable)
{
    // The socket path is a name inside a fresh empty folder, so nothing can be listening on it.
    test::TemporaryFolder runtime;
    ::setenv("PULSE_SERVER", ("unix:" + (runtime.path() / "none").string()).c_str(), 1);
    test::ManualExecutor main;
    test::FakeProcessProbe probe;
    test::FakeContentPicker picker;
    SystemCaptureAccessGate gate;
    SystemMicrophoneAccess access;
    SteadyCaptureClock clock;
    PulseCaptureSources sources({ probe, picker, gate, access, main, clock });
    try {
        static_cast<void>(
            sources.makeMicrophoneSource(CaptureConfiguration(), nullptr, nullptr, nullptr));
        ADD_FAILURE() << "made a source";
    } catch (const AudioCaptureError& error) {
        const std::string text = error.what();
        // rfind from position 0 can only match at the start, so a result of 0 means the text
        // begins with the prefix.
        EXPECT_EQ(text.rfind(audioServerUnavailablePrefix, 0), 0u) << text;
        EXPECT_NE(text.find(". Check that PulseAudio or PipeWire is running, then start again."),
            std::string::npos)
            << text;
    }
    // A failed attempt must not leave a half-made connection behind.
    EXPECT_EQ(sources.connection(), nullptr);
    ::unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace norvail
