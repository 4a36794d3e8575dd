#include "core/capture/echo_cancellation.h"
#include "speech_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace norvail {
namespace {

using test::packet;

// Every sample of the packets, in order.
std::vector<float> samplesOf(const std::vector<AudioEchoStage::Output>& outputs)
{
    std::vector<float> all;
    for (const AudioEchoStage::Output& output : outputs) {
        const std::span<const float> samples = output.packet.buffer.floatChannel(0);
        all.insert(all.end(), samples.begin(), samples.end());
    }
    return all;
}

float loudest(const std::vector<float>& samples)
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::abs(sample));
    return peak;
}

struct Stage {
    std::shared_ptr<test::FakeEchoCanceller> canceller
        = std::make_shared<test::FakeEchoCanceller>();
    AudioEchoStage stage { canceller };
};

// The meeting audio of each moment reaches the canceller before the microphone audio of that
// moment, whichever pool was drained first: what both ends heard at the same time cancels.
TEST(AudioEchoStage, TheMeetingFrameOfEachMomentGoesBeforeTheMicrophoneFrame)
{
    Stage s;
    // 20 ms packets, each with its own level, so a frame paired with another moment's far end
    // would not cancel.
    for (int index = 0; index < 5; ++index) {
        const double start = 10.0 + 0.02 * index;
        const float value = 0.1F * static_cast<float>(index + 1);
        s.stage.capture(packet(start, 320, index + 1, value), 0);
        s.stage.reference(packet(start, 320, index + 1, value));
    }
    const std::vector<AudioEchoStage::Output> out = s.stage.release(10.1, false);
    ASSERT_EQ(out.size(), 5u);
    const std::vector<float> samples = samplesOf(out);
    EXPECT_EQ(samples.size(), 1'600u);
    EXPECT_EQ(loudest(samples), 0.0F);
    // One far-end frame before each near-end frame.
    std::vector<char> expected;
    for (int frame = 0; frame < 10; ++frame) {
        expected.push_back('r');
        expected.push_back('p');
    }
    EXPECT_EQ(s.canceller->calls, expected);
    // The packets keep their times and sequence numbers.
    for (std::size_t index = 0; index < out.size(); ++index) {
        EXPECT_DOUBLE_EQ(out[index].packet.start, 10.0 + 0.02 * static_cast<double>(index));
        EXPECT_NEAR(out[index].packet.end, out[index].packet.start + 0.02, 1e-12);
        EXPECT_EQ(out[index].packet.sequence, static_cast<std::int64_t>(index + 1));
    }
}

// A microphone frame waits for the meeting audio of its time while the meeting pool still holds
// packets, or until it ended `referenceWait` ago; then the missing meeting audio is silence, and
// meeting audio of that time arriving later is not given to the canceller out of order.
TEST(AudioEchoStage, AMicrophoneFrameWaitsForItsMeetingAudioThenGoesOnWithSilence)
{
    Stage s;
    s.stage.reference(packet(10.0, 160, 1, 0.2F));
    s.stage.capture(packet(10.0, 320, 1, 0.5F), 0);
    // The first frame has its meeting audio; the second must wait.
    EXPECT_TRUE(s.stage.release(10.02, false).empty());
    EXPECT_EQ(s.canceller->calls, (std::vector<char> { 'r', 'p' }));
    EXPECT_TRUE(s.stage.release(10.02 + AudioEchoStage::referenceWait + 0.5, true).empty());
    const std::vector<AudioEchoStage::Output> out
        = s.stage.release(10.02 + AudioEchoStage::referenceWait + 0.001, false);
    ASSERT_EQ(out.size(), 1u);
    const std::vector<float> samples = samplesOf(out);
    ASSERT_EQ(samples.size(), 320u);
    EXPECT_FLOAT_EQ(samples[0], 0.3F); // less the meeting's 0.2
    EXPECT_FLOAT_EQ(samples[319], 0.5F); // against silence
    EXPECT_EQ(s.canceller->calls, (std::vector<char> { 'r', 'p', 'r', 'p' }));

    // The late meeting packet for 9.87 … 10.03: only its part after 10.02 is new.
    AudioPacket late = packet(9.87, 2'560, 2, 0.9F);
    std::ranges::fill(late.buffer.floatChannel(0).subspan(2'400), 0.25F);
    s.stage.reference(late);
    s.stage.capture(packet(10.02, 160, 2, 0.25F), 0);
    const std::vector<float> next = samplesOf(s.stage.release(10.04, false));
    ASSERT_EQ(next.size(), 160u);
    EXPECT_EQ(loudest(next), 0.0F);
    EXPECT_EQ(s.canceller->calls.size(), 6u);
}

// Contiguous packets come out end to end and a real jump keeps its time; callbacks lost before a
// packet travel with it; the end flushes the last partial frame, padded and trimmed.
TEST(AudioEchoStage, PacketsKeepTheirPlaceAndTheirLossesAndTheEndFlushesEverything)
{
    Stage s;
    s.stage.capture(packet(10.0, 240, 1, 0.1F), 0);
    s.stage.capture(packet(10.015, 240, 2, 0.1F), 0);
    s.stage.capture(packet(11.0, 100, 5, 0.1F), 2); // after a gap of lost callbacks
    const std::vector<AudioEchoStage::Output> out = s.stage.flush();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[1].packet.start, out[0].packet.end);
    EXPECT_DOUBLE_EQ(out[2].packet.start, 11.0);
    EXPECT_EQ(out[2].packet.buffer.frameLength(), 100u);
    EXPECT_EQ(out[2].lostCallbacks, 2);
    EXPECT_EQ(out[0].lostCallbacks, 0);
    EXPECT_EQ(samplesOf(out).size(), 580u);
    EXPECT_FLOAT_EQ(loudest(samplesOf(out)), 0.1F); // no meeting audio: nothing taken away
    EXPECT_TRUE(s.stage.flush().empty());
}

// A canceller that fails leaves the audio as it was and is not asked again.
TEST(AudioEchoStage, AFailingCancellerLeavesTheAudioUnchanged)
{
    Stage s;
    s.canceller->fails = true;
    s.stage.reference(packet(10.0, 320, 1, 0.2F));
    s.stage.capture(packet(10.0, 320, 1, 0.5F), 0);
    const std::vector<float> samples = samplesOf(s.stage.release(10.1, false));
    EXPECT_TRUE(s.stage.failed());
    ASSERT_EQ(samples.size(), 320u);
    EXPECT_TRUE(std::ranges::all_of(samples, [](float sample) { return sample == 0.5F; }));
    EXPECT_EQ(s.canceller->calls, (std::vector<char> { 'r' }));
}

TEST(EchoCancellationSwitch, EngagesOnlyWithAReferenceAndACanceller)
{
    test::FakeEchoCancellerFactory factory;
    EchoCancellationSwitch noReference(&factory, false);
    EXPECT_FALSE(noReference.engage());
    EchoCancellationSwitch noFactory(nullptr, true);
    EXPECT_FALSE(noFactory.engage());
    EchoCancellationSwitch both(&factory, true);
    EXPECT_TRUE(both.engage());
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(both.current().get(), factory.made[0]);
    both.disengage();
    EXPECT_EQ(both.current(), nullptr);
    factory.available = false;
    EXPECT_FALSE(both.engage());
}

} // namespace
} // namespace norvail
