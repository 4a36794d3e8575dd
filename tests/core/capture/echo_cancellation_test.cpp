#include "core/capture/echo_cancellation.h"
#include "speech_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <set>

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
    ASSERT_EQ(out.size(), 1u); // joined: they follow on from each other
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
    // The joined packet spans theirs and carries the last one's number.
    EXPECT_DOUBLE_EQ(out[0].packet.start, 10.0);
    EXPECT_NEAR(out[0].packet.end, 10.1, 1e-12);
    EXPECT_EQ(out[0].packet.sequence, 5);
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
    // Cancelled now, and held until there is enough to join or the end comes.
    EXPECT_TRUE(s.stage.release(10.02 + AudioEchoStage::referenceWait + 0.001, false).empty());
    EXPECT_EQ(s.canceller->calls, (std::vector<char> { 'r', 'p', 'r', 'p' }));
    const std::vector<AudioEchoStage::Output> out = s.stage.flush();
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
    const std::vector<float> next = samplesOf(s.stage.flush());
    ASSERT_EQ(next.size(), 160u);
    EXPECT_EQ(loudest(next), 0.0F);
    EXPECT_EQ(s.canceller->calls.size(), 6u);
}

// Contiguous packets come out joined and a real jump keeps its time; callbacks lost before a
// packet travel with it; the end flushes the last partial frame, padded and trimmed.
TEST(AudioEchoStage, PacketsKeepTheirPlaceAndTheirLossesAndTheEndFlushesEverything)
{
    Stage s;
    s.stage.capture(packet(10.0, 240, 1, 0.1F), 0);
    s.stage.capture(packet(10.015, 240, 2, 0.1F), 0);
    s.stage.capture(packet(11.0, 100, 5, 0.1F), 2); // after a gap of lost callbacks
    const std::vector<AudioEchoStage::Output> out = s.stage.flush();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(out[0].packet.start, 10.0);
    EXPECT_EQ(out[0].packet.buffer.frameLength(), 480u);
    EXPECT_EQ(out[0].packet.sequence, 2);
    EXPECT_DOUBLE_EQ(out[1].packet.start, 11.0);
    EXPECT_EQ(out[1].packet.buffer.frameLength(), 100u);
    EXPECT_EQ(out[1].lostCallbacks, 2);
    EXPECT_EQ(out[0].lostCallbacks, 0);
    EXPECT_EQ(samplesOf(out).size(), 580u);
    EXPECT_FLOAT_EQ(loudest(samplesOf(out)), 0.1F); // no meeting audio: nothing taken away
    EXPECT_TRUE(s.stage.flush().empty());
}

// A sample's own value, so that audio paired with any other moment does not cancel.
float sampleAt(std::size_t index)
{
    return static_cast<float>((index * 7'919 + 13) % 1'000 + 1) / 1'000.0F;
}

// Packets of 20 ms cut from one stream whose sample n was heard at 10 s + n / 16 kHz; `stamp`
// gives the time a source put on packet k, `arrival` when it reached the pool.
struct Stream {
    static constexpr std::uint32_t frames = 320;
    std::function<double(int)> stamp;
    std::function<double(int)> arrival;
    int next = 0;

    [[nodiscard]] AudioPacket make(int index) const
    {
        AudioPacket made = packet(stamp(index), frames, index + 1);
        const std::span<float> samples = made.buffer.floatChannel(0);
        for (std::size_t offset = 0; offset < frames; ++offset)
            samples[offset] = sampleAt(static_cast<std::size_t>(index) * frames + offset);
        return made;
    }
};

double trueStart(int index)
{
    return 10.0 + 0.02 * index;
}

// A starved machine: both sources' stamps creep ahead of their samples while their clocks settle
// (by more than a packet's jitter over the run, each at its own pace), the meeting audio comes in
// bursts of ten packets, and once it stalls for 0.6 s, so that the microphone goes on against
// silence and the stalled audio comes after its time. The microphone and the meeting hear the
// same samples at the same moments: wherever the canceller pairs them right, nothing is left.
TEST(AudioEchoStage, CreepingStampsAndLateBurstsOfMeetingAudioKeepEachFrameWithItsMeetingAudio)
{
    Stage s;
    constexpr int packets = 400;
    constexpr int stallFrom = 200;
    constexpr int stallTo = 230;
    Stream microphone {
        [](int k) { return trueStart(k) + 0.0007 * std::min(k, 250); },
        [](int k) { return trueStart(k + 1) + 0.005; },
    };
    Stream meeting {
        [](int k) { return trueStart(k) + 0.0006 * std::min(k, 250); },
        [](int k) {
            if (k >= stallFrom && k < stallTo)
                return trueStart(stallTo) + 0.1;
            return trueStart((k / 10 + 1) * 10) + 0.005;
        },
    };
    std::vector<float> out;
    std::vector<std::pair<double, std::size_t>> outPackets; // start, frames
    const auto collect = [&](const std::vector<AudioEchoStage::Output>& outputs) {
        for (const AudioEchoStage::Output& output : outputs) {
            const std::span<const float> samples = output.packet.buffer.floatChannel(0);
            out.insert(out.end(), samples.begin(), samples.end());
            outPackets.emplace_back(output.packet.start, samples.size());
        }
    };
    for (double now = 10.0; now < trueStart(packets) + 1; now += 0.005) {
        while (microphone.next < packets && microphone.arrival(microphone.next) <= now)
            s.stage.capture(microphone.make(microphone.next++), 0);
        while (meeting.next < packets && meeting.arrival(meeting.next) <= now)
            s.stage.reference(meeting.make(meeting.next++));
        collect(s.stage.release(now, false));
    }
    collect(s.stage.flush());

    ASSERT_EQ(out.size(), static_cast<std::size_t>(packets) * Stream::frames);
    // Only the stall, given to the canceller as silence, is left uncancelled.
    const auto stalled = [](std::size_t index) {
        return index >= stallFrom * Stream::frames && index < stallTo * Stream::frames;
    };
    std::size_t wrong = 0;
    std::size_t kept = 0;
    for (std::size_t index = 0; index < out.size(); ++index) {
        if (stalled(index))
            kept += out[index] == sampleAt(index) ? 1 : 0;
        else
            wrong += out[index] != 0.0F ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(kept, 0u);
    // As many meeting frames as microphone frames, less what the stall dropped.
    const auto count = [&](char call) { return std::ranges::count(s.canceller->calls, call); };
    EXPECT_EQ(count('p'), packets * 2);
    EXPECT_EQ(count('r'), packets * 2);
    // The packets keep the microphone's own stamps, creep and all: the timeline after the stage
    // sees each packet move by its 0.7 ms, as jitter, never the moves gathered into one jump; only
    // once the stamps stop creeping are packets joined, each join starting at its first stamp.
    std::size_t first = 0;
    for (const auto& [start, frames] : outPackets) {
        const int k = static_cast<int>(first / Stream::frames);
        EXPECT_NEAR(start, microphone.stamp(k), 1e-6) << k;
        if (k < 250) {
            EXPECT_EQ(frames, Stream::frames) << k;
        }
        first += frames;
    }
    EXPECT_LT(outPackets.size(), static_cast<std::size_t>(packets));
}

// A canceller that finds the echo's delay itself, as WebRTC's does: it removes a microphone sample
// whose meeting sample it was given within the last half second, and cannot remove one whose
// meeting sample has not come yet. Every meeting sample has its own value.
class DelayFindingCanceller final : public EchoCanceller {
public:
    explicit DelayFindingCanceller(double lead)
        : m_lead(lead)
    {
    }
    [[nodiscard]] std::uint32_t rate() const noexcept override { return 16'000; }
    [[nodiscard]] double referenceLead() const noexcept override { return m_lead; }
    bool reverse(std::span<const float> frame) override
    {
        for (const float sample : frame) {
            m_history.push_back(sample);
            m_given.insert(sample);
            if (m_history.size() > rate() / 2) {
                m_given.erase(m_given.find(m_history.front()));
                m_history.pop_front();
            }
        }
        return true;
    }
    bool process(std::span<float> frame) override
    {
        for (float& sample : frame) {
            if (m_given.contains(sample))
                sample = 0;
        }
        return true;
    }

private:
    double m_lead;
    std::deque<float> m_history;
    std::multiset<float> m_given;
};

// On a busy machine the meeting stream's stamps can run behind the microphone's by more than the
// room's echo delay (a latency estimate that lags while the client is starved): paired by those
// stamps alone, each microphone frame would reach the canceller before the meeting audio it
// echoes, and nothing would cancel. The canceller's reference lead keeps the echo behind its
// reference.
TEST(AudioEchoStage, MeetingStampsBehindTheMicrophonesByMoreThanTheEchoDelayStillCancel)
{
    constexpr std::uint32_t frames = 320;
    constexpr int packets = 200;
    constexpr int echoDelay = 960; // 60 ms, in samples
    constexpr double stampsBehind = 0.1;
    // Meeting sample n (n ≥ 0) has value (n + 1) / 2^20, exact in a float; the microphone hears
    // it `echoDelay` samples later. Before the first echo it hears a value of its own.
    const auto meetingValue = [](long n) { return static_cast<float>(n + 1) / 1'048'576.0F; };
    const auto make = [&](int index, bool microphone) {
        AudioPacket made
            = packet(trueStart(index) + (microphone ? 0.0 : stampsBehind), frames, index + 1);
        const std::span<float> samples = made.buffer.floatChannel(0);
        for (std::uint32_t offset = 0; offset < frames; ++offset) {
            const long n = static_cast<long>(index) * frames + offset;
            samples[offset] = microphone ? (n < echoDelay ? -1.0F : meetingValue(n - echoDelay))
                                         : meetingValue(n);
        }
        return made;
    };
    for (const double lead : { 0.0, 0.15 }) {
        SCOPED_TRACE(lead);
        AudioEchoStage stage(std::make_shared<DelayFindingCanceller>(lead));
        std::vector<float> out;
        const auto keep = [&](const std::vector<AudioEchoStage::Output>& outputs) {
            const std::vector<float> samples = samplesOf(outputs);
            out.insert(out.end(), samples.begin(), samples.end());
        };
        // Both arrive as they are heard, the meeting's packets a little before the
        // microphone's.
        for (int index = 0; index < packets; ++index) {
            stage.reference(make(index, false));
            stage.capture(make(index, true), 0);
            keep(stage.release(trueStart(index + 1) + 0.005, true));
        }
        keep(stage.flush());
        ASSERT_EQ(out.size(), static_cast<std::size_t>(packets) * frames);
        // What is left of the echo after the first half second.
        std::size_t left = 0;
        for (std::size_t index = 8'000; index < out.size(); ++index)
            left += out[index] != 0.0F ? 1 : 0;
        if (lead == 0.0)
            EXPECT_GT(left, out.size() / 2) << "the pairing was not ahead of the echo";
        else
            EXPECT_EQ(left, 0u);
    }
}

// A canceller that fails leaves the audio as it was and is not asked again.
TEST(AudioEchoStage, AFailingCancellerLeavesTheAudioUnchanged)
{
    Stage s;
    s.canceller->fails = true;
    s.stage.reference(packet(10.0, 320, 1, 0.2F));
    s.stage.capture(packet(10.0, 320, 1, 0.5F), 0);
    EXPECT_TRUE(s.stage.release(10.1, false).empty()); // held to be joined
    EXPECT_TRUE(s.stage.failed());
    const std::vector<float> samples = samplesOf(s.stage.flush());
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
