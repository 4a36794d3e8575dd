#include "platform/pulse/pulse_microphone.h"

#include "platform/pulse/microphone_device.h"

#include "core/capture/microphone_attempt.h"

#include "pool_reader.h"
#include "pulse_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace norvail;
using namespace norvail::test;

namespace {

struct MicrophoneFixture {
    std::unique_ptr<PulseConnection> connection = PulseConnection::connect("Norvail test");
    TestMainExecutor main;
    PoolReader reader { Channel::microphone };
    PulseMicrophoneBackend backend { *connection, main, reader.clock() };
    std::shared_ptr<MicrophoneAttempt> attempt;
    std::atomic<int> changes { 0 };
    std::mutex mutex;
    std::vector<std::string> failures;

    MicrophoneStreamRequest request(std::optional<std::string> device, bool voiceProcessing)
    {
        attempt = std::make_shared<MicrophoneAttempt>(voiceProcessing, reader.clock());
        MicrophoneStreamRequest request;
        request.deviceUID = std::move(device);
        request.voiceProcessing = voiceProcessing;
        request.pool = reader.pool();
        request.attempt = attempt;
        request.changed = [this] { ++changes; };
        request.failed = [this](std::string reason) {
            const std::lock_guard lock(mutex);
            failures.push_back(std::move(reason));
        };
        return request;
    }
    std::vector<std::string> failed()
    {
        const std::lock_guard lock(mutex);
        return failures;
    }
};

std::string openFailure(MicrophoneFixture& f, std::optional<std::string> device)
{
    try {
        static_cast<void>(f.backend.open(f.request(std::move(device), false)));
    } catch (const AudioCaptureError& error) {
        return error.what();
    }
    return "opened";
}

} // namespace

TEST(PulseMicrophone, TheDefaultInputDeliversOnlyOnceCommittedAndWithinFourSeconds)
{
    MicrophoneFixture f;
    TonePlayer voice(440, 30, 0, "mic_sink");
    ASSERT_FALSE(voice.waitForStream().empty());
    const auto stream = f.backend.open(f.request(std::nullopt, false));
    stream->start();
    stream->verify();
    f.reader.read(0.5);
    EXPECT_EQ(f.reader.frames(), 0u);

    ASSERT_TRUE(f.attempt->commit());
    const auto committed = std::chrono::steady_clock::now();
    f.reader.read(4, 1);
    EXPECT_GT(f.reader.frames(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - committed, std::chrono::seconds { 4 });
    f.reader.read(8, 44'100 * 3);
    EXPECT_GT(f.reader.energy(440, 1), 0.1);

    // A change of the default input is a route change for the attempt to judge.
    shell("pactl set-default-source mic_sink.monitor");
    EXPECT_TRUE(f.main.runUntil([&] { return f.changes.load() > 0; }));
    EXPECT_EQ(f.failed(), std::vector<std::string> {});

    EXPECT_TRUE(stream->close());
    EXPECT_TRUE(stream->close());
    // What was pooled before the close may still be taken; nothing arrives after it.
    f.reader.read(0.05);
    const std::size_t after = f.reader.frames();
    f.reader.read(0.5);
    EXPECT_EQ(f.reader.frames(), after);
}

TEST(PulseMicrophone, ASelectedInputIsBoundAndItsRemovalEndsTheRun)
{
    MicrophoneFixture f;
    TonePlayer voice(440, 30, 0, "mic_sink");
    ASSERT_FALSE(voice.waitForStream().empty());
    const auto stream = f.backend.open(f.request("ci_mic", false));
    stream->start();
    stream->verify();
    ASSERT_TRUE(f.attempt->commit());
    f.reader.read(8, 44'100);
    EXPECT_GT(f.reader.frames(), 0u);

    shell("pactl unload-module module-remap-source");
    const std::vector<std::string> expected { std::string(microphoneText::selectedChanged) };
    EXPECT_TRUE(eventually([&] { return !f.failed().empty(); }));
    f.main.drain(std::chrono::milliseconds { 300 });
    EXPECT_EQ(f.failed(), expected);
    EXPECT_TRUE(f.attempt->retired());
    EXPECT_FALSE(f.attempt->publishing());
}

TEST(PulseMicrophone, RefusesInputsThatAreNotConnectedMicrophones)
{
    MicrophoneFixture f;
    const std::string unavailable
        = "The selected microphone is unavailable. Reconnect it or choose "
          "another input before starting capture.";
    EXPECT_EQ(openFailure(f, "no_such_source"), unavailable);
    EXPECT_EQ(openFailure(f, "ci_sink.monitor"), unavailable);
    EXPECT_EQ(microphoneText::check("start the selected microphone", -3),
        "Could not start the selected microphone (PulseAudio error -3).");
}

// Echo cancellation runs in the process: with voice processing the stream records the microphone
// itself and the sound server gets no module.
TEST(PulseMicrophone, VoiceProcessingRecordsTheMicrophoneAndLoadsNothingIntoTheServer)
{
    MicrophoneFixture f;
    TonePlayer voice(440, 30, 0, "mic_sink");
    ASSERT_FALSE(voice.waitForStream().empty());
    const std::vector<ModuleFacts> before = f.connection->modules();
    ASSERT_FALSE(before.empty());
    const auto stream = f.backend.open(f.request("ci_mic", true));
    stream->start();
    ASSERT_TRUE(f.attempt->commit());
    f.reader.read(8, 8'000);
    EXPECT_GT(f.reader.frames(), 0u);
    EXPECT_EQ(f.connection->modules(), before);
    EXPECT_TRUE(stream->close());
}

TEST(PulseMicrophone, AMissingDeviceWithVoiceProcessingIsAVoiceProcessingFailure)
{
    MicrophoneFixture f;
    EXPECT_THROW(static_cast<void>(f.backend.open(f.request("no_such_source", true))),
        VoiceProcessingStartFailure);
}
