#include "platform/pulse/pulse_microphone.h"

#include "platform/pulse/microphone_device.h"
#include "platform/pulse/pulse_listeners.h"

#include "core/capture/microphone_attempt.h"

#include "pool_reader.h"
#include "pulse_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pulse/def.h>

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

TEST(PulseMicrophone, TheDefaultInputDeliversOnlyOnceCommitted)
{
    MicrophoneFixture f;
    TonePlayer voice(440, 120, 0, "mic_sink");
    ASSERT_FALSE(voice.waitForStream().empty());
    const auto stream = f.backend.open(f.request(std::nullopt, false));
    stream->start();
    stream->verify();
    // A second stream on the same input, started after this one, hears half a second meanwhile.
    MicrophoneFixture witness;
    const auto other = witness.backend.open(witness.request(std::nullopt, false));
    other->start();
    ASSERT_TRUE(witness.attempt->commit());
    ASSERT_TRUE(witness.reader.readFrames(22'050));
    f.reader.take();
    EXPECT_EQ(f.reader.frames(), 0u);

    ASSERT_TRUE(f.attempt->commit());
    EXPECT_TRUE(f.reader.readUntil([&] { return f.reader.energy(440, 0.5) > 0.1; }));

    // A change of the default output leaves the microphone alone (headphones plugged in during a
    // call); a change of the default input that follows it is a route change for the attempt to
    // judge, and the only one.
    PulseListeners output(*f.connection, f.main);
    bool outputChanged = false;
    ASSERT_TRUE(output.add({ PulseFacility::server, {} }, mask(PulseEvent::defaultSinkChanged),
        [&outputChanged](const PulseChange&) { outputChanged = true; }));
    shell("pactl set-default-sink mic_sink");
    ASSERT_TRUE(f.main.runUntil([&] { return outputChanged; }));
    shell("pactl set-default-source mic_sink.monitor");
    EXPECT_TRUE(f.main.runUntil([&] { return f.changes.load() > 0; }));
    EXPECT_EQ(f.changes.load(), 1);
    EXPECT_EQ(f.failed(), std::vector<std::string> {});
    shell("pactl set-default-sink ci_sink");

    EXPECT_TRUE(stream->close());
    EXPECT_TRUE(stream->close());
    // What was pooled before the close may still be taken; nothing arrives after it, while the
    // second stream still hears half a second.
    f.reader.take();
    const std::size_t after = f.reader.frames();
    const std::size_t heard = witness.reader.frames();
    ASSERT_TRUE(witness.reader.readFrames(heard + 22'050));
    f.reader.take();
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

    // Both the stream and the device's listener see the removal; the run ends once. A listener
    // added after the stream's hears it after that one.
    PulseListeners later(*f.connection, f.main);
    bool removed = false;
    ASSERT_TRUE(later.add({ PulseFacility::source, "ci_mic" }, mask(PulseEvent::sourceRemoved),
        [&removed](const PulseChange&) { removed = true; }));
    shell("pactl unload-module module-remap-source");
    const std::vector<std::string> expected { std::string(microphoneText::selectedChanged) };
    EXPECT_TRUE(eventually([&] { return !f.failed().empty(); }));
    EXPECT_TRUE(f.main.runUntil([&] { return removed; }));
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

// A stream that fails before it starts gives the sound server's reason: its description for the
// default input, the failed call and its number for a chosen device.
TEST(PulseMicrophone, AStartThatFailsNamesTheServersReason)
{
    const std::optional<std::string> devices[] = { std::nullopt, "ci_mic" };
    const std::string expected[] = { "The microphone could not start: Entity killed",
        fmt::format("Could not start the selected microphone (PulseAudio error {}).",
            static_cast<int>(PA_ERR_KILLED)) };
    for (std::size_t i = 0; i < std::size(devices); ++i) {
        SCOPED_TRACE(devices[i].value_or("the default input"));
        MicrophoneFixture f;
        const auto stream = f.backend.open(f.request(devices[i], false));
        const std::string output = sourceOutput("Norvail microphone");
        ASSERT_FALSE(output.empty());
        killSourceOutput(*f.connection, output);
        // The loss is heard: a change for the default input, the run's end for a chosen device.
        ASSERT_TRUE(eventually([&] { return f.changes.load() > 0 || !f.failed().empty(); }));
        try {
            stream->start();
            ADD_FAILURE() << "a killed stream started";
        } catch (const AudioCaptureError& error) {
            EXPECT_EQ(error.what(), expected[i]);
        }
    }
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

// With voice processing a chosen device is still the chosen one: a change of the default input
// is none of its business, and its removal ends the run as the device's.
TEST(PulseMicrophone, AChosenInputWithVoiceProcessingIsWatchedAsTheChosenOne)
{
    MicrophoneFixture f;
    TonePlayer voice(440, 30, 0, "mic_sink");
    ASSERT_FALSE(voice.waitForStream().empty());
    const auto stream = f.backend.open(f.request("ci_mic", true));
    stream->start();
    ASSERT_TRUE(f.attempt->commit());
    f.reader.read(8, 8'000);
    EXPECT_GT(f.reader.frames(), 0u);

    // A listener added after the stream's hears a change after it.
    PulseListeners input(*f.connection, f.main);
    bool inputChanged = false;
    ASSERT_TRUE(input.add({ PulseFacility::server, {} }, mask(PulseEvent::defaultSourceChanged),
        [&inputChanged](const PulseChange&) { inputChanged = true; }));
    shell("pactl set-default-source mic_sink.monitor");
    ASSERT_TRUE(f.main.runUntil([&] { return inputChanged; }));
    EXPECT_EQ(f.changes.load(), 0);
    EXPECT_EQ(f.failed(), std::vector<std::string> {});

    bool removed = false;
    ASSERT_TRUE(input.add({ PulseFacility::source, "ci_mic" }, mask(PulseEvent::sourceRemoved),
        [&removed](const PulseChange&) { removed = true; }));
    shell("pactl unload-module module-remap-source");
    EXPECT_TRUE(eventually([&] { return !f.failed().empty(); }));
    EXPECT_TRUE(f.main.runUntil([&] { return removed; }));
    EXPECT_EQ(
        f.failed(), std::vector<std::string> { std::string(microphoneText::selectedChanged) });
    EXPECT_EQ(f.changes.load(), 0);
    EXPECT_TRUE(f.attempt->retired());
}

TEST(PulseMicrophone, AMissingDeviceWithVoiceProcessingIsAVoiceProcessingFailure)
{
    MicrophoneFixture f;
    EXPECT_THROW(static_cast<void>(f.backend.open(f.request("no_such_source", true))),
        VoiceProcessingStartFailure);
}
