#include "core/capture/analyzer_timeline.h"
#include "core/capture/capture_types.h"
#include "core/capture/clock_recovery.h"
#include "tests/core/capture/capture_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace norvail;
using namespace norvail::test;

TEST(SampleClock, RunsAtTheStreamRateAndSlewsAtMostHalfAMillisecondPerPacket)
{
    struct Step {
        std::optional<double> measured;
        double expected;
        bool estimated;
    };
    const double packet = 1'024.0 / 48'000;
    const Step steps[] = {
        { 10.0, 10.0, false }, // on time
        { 10.0 + packet + 0.0002, 10.0 + packet + 0.0002, false }, // small error: followed
        { 10.0 + 2 * packet + 0.01, 10.0 + 2 * packet + 0.0007, false }, // slewed by 0.5 ms
        { std::nullopt, 10.0 + 3 * packet + 0.0007, false }, // free running
        { 10.0 + 4 * packet - 0.02, 10.0 + 4 * packet + 0.0002, false },
        { 10.0 + 5 * packet + 0.3, 10.0 + 5 * packet + 0.0007, false }, // one lead: slew only
        { 10.0 + 6 * packet + 0.3, 10.0 + 6 * packet + 0.3, false }, // twice: re-anchored
        { 10.0 + 7 * packet + 0.3, 10.0 + 7 * packet + 0.3, false },
    };
    // A stream past its first seconds, which settle by other rules (below).
    SampleClock clock(48'000);
    const auto warmUp = static_cast<int>(std::ceil(SampleClock::settleSeconds / packet)) + 1;
    for (int index = warmUp; index > 0; --index)
        clock.place(1'024, 10.0 - index * packet, 10.0 - index * packet);
    for (const Step& step : steps) {
        const PacketStamp stamp = clock.place(1'024, step.measured, 50.0);
        EXPECT_NEAR(stamp.start, step.expected, 1e-9);
        EXPECT_EQ(stamp.estimated, step.estimated);
    }
    EXPECT_EQ(clock.anchors(), 2);

    SampleClock unmeasured(48'000);
    EXPECT_EQ(unmeasured.place(480, std::nullopt, 19.99), (PacketStamp { 19.99, true }));
    const PacketStamp next = unmeasured.place(480, 19.995, 20.0);
    EXPECT_TRUE(next.estimated); // 5 ms away: still converging
    EXPECT_NEAR(next.start, 20.0 - SampleClock::settleSlew, 1e-9);
    PacketStamp stamp = next;
    for (int i = 2; i < 20 && stamp.estimated; ++i)
        stamp = unmeasured.place(480, 19.995 + 0.01 * (i - 1), 19.99 + 0.01 * i);
    EXPECT_FALSE(stamp.estimated);
    unmeasured.reanchor();
    EXPECT_EQ(unmeasured.place(480, 40.0, 40.01), (PacketStamp { 40.0, false }));
}

TEST(SampleClock, SettlesOnAStreamWhoseFirstLatenciesAreFarTooLarge)
{
    // As a monitor stream opened: for 0.2 s the latency reads 0.42 s too large, then the
    // excess falls at real time until it is gone; the measurements jitter by up to 2 ms.
    const double rate = 44'100;
    const double packet = 1'024.0 / rate;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    SampleClock clock(rate);
    double previous = -1;
    double worstSettled = 0;
    const std::int64_t settledAt = static_cast<std::int64_t>(2.5 / packet);
    for (std::int64_t index = 0; index * packet < 6; ++index) {
        const double truth = 100 + static_cast<double>(index) * packet;
        const double elapsed = truth - 100;
        double excess = elapsed < 0.2 ? 0.42 : std::max(0.0, 0.42 - (elapsed - 0.2));
        // Once settled, a misreading 0.1 s ahead, twice, is slewed towards, not followed.
        if (const auto misread = static_cast<std::int64_t>(4.5 / packet);
            index == misread || index == misread + 1)
            excess = -0.1;
        const PacketStamp stamp = clock.place(1'024, truth - excess + jitter(random), 0);
        EXPECT_FALSE(stamp.estimated);
        if (previous >= 0) {
            EXPECT_GE(stamp.start, previous + packet - SampleClock::settleSlew - 1e-9) << elapsed;
        }
        previous = stamp.start;
        if (index >= settledAt)
            worstSettled = std::max(worstSettled, std::abs(stamp.start - truth));
    }
    EXPECT_LT(worstSettled, 0.004);
    const std::int64_t anchors = clock.anchors();
    // One step once the readings agree, not one for each stretch of the fall.
    EXPECT_EQ(anchors, 2);
    // After a break the clock settles again: a small lead is slewed off quickly, a large one
    // that two readings agree on is followed.
    clock.reanchor();
    EXPECT_DOUBLE_EQ(clock.place(1'024, 200.42, 0).start, 200.42);
    EXPECT_NEAR(clock.place(1'024, 200.42 + packet + 0.06, 0).start,
        200.42 + packet + SampleClock::settleSlew, 1e-9);
    EXPECT_NEAR(clock.place(1'024, 200.42 + 2 * packet + 0.06, 0).start,
        200.42 + 2 * packet + 2 * SampleClock::settleSlew, 1e-9);
    EXPECT_NEAR(clock.place(1'024, 200.42 + 3 * packet + 0.2, 0).start,
        200.42 + 3 * packet + 3 * SampleClock::settleSlew, 1e-9);
    EXPECT_DOUBLE_EQ(
        clock.place(1'024, 200.42 + 4 * packet + 0.2, 0).start, 200.42 + 4 * packet + 0.2);
    EXPECT_EQ(clock.anchors(), anchors + 2);
}

namespace {

// A playback stream as a monitor delivers it: tiny fragments in bursts, each with a receipt
// time and a latency estimate that is negative, noisy and converges in forward jumps.
struct Trace {
    struct Fragment {
        std::uint32_t frames;
        double receipt;
        std::optional<double> latency;
    };
    std::vector<Fragment> fragments;
};

Trace monitorTrace(
    double seconds, double drift, std::uint32_t seed, double holeAt = -1, double holeLength = 0)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> small(1, 11);
    std::uniform_int_distribution<std::uint32_t> large(12, 240);
    std::uniform_real_distribution<double> unit(0, 1);
    const double rate = 48'000;
    Trace trace;
    double played = 0; // seconds of audio delivered so far
    double estimateError = 0; // the converging estimate's error, growing in jumps
    const double jumpEvery = 0.8;
    const double jumpSize = drift / (seconds / jumpEvery);
    double nextJump = jumpEvery;
    double burstEnd = 0;
    while (played < seconds) {
        if (holeAt >= 0 && played >= holeAt && played < holeAt + holeLength) {
            played = holeAt + holeLength; // the audio of the hole never arrives
            trace.fragments.push_back({ 0, 0, std::nullopt }); // marks the hole
            continue;
        }
        const std::uint32_t frames = unit(random) < 0.85 ? small(random) : large(random);
        const double start = 1'000.0 + played;
        // The monitor plays 30 ms after the data is read; bursts of fragments arrive up to
        // 20 ms late together.
        if (start - 0.03 > burstEnd)
            burstEnd = start - 0.03 + 0.02 * unit(random);
        const double receipt = std::max(start - 0.03, burstEnd - 0.02 * unit(random));
        if (played >= nextJump) {
            estimateError += jumpSize * (0.5 + unit(random));
            nextJump += jumpEvery;
        }
        const double noise = 0.0001 + 0.0039 * unit(random);
        const double latency = receipt - (start + estimateError + noise);
        trace.fragments.push_back({ frames, receipt, latency });
        played += frames / rate;
    }
    return trace;
}

// A stream opening as a monitor may: the latency reads `excess` too large for its first
// `heldFor` seconds, then the excess falls away at `fall` seconds per second; 5 ms fragments,
// each received `transport` after its end by the settled readings (a monitor's readings may
// even place it a little after its receipt), and up to 2 ms later.
Trace openingTrace(double excess, double heldFor, double fall, double transport, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> late(0, 0.002);
    Trace trace;
    for (double played = 0; played < 6; played += 0.005) {
        const double start = 1'000.0 + played;
        const double receipt = start + 0.005 + transport + late(random);
        const double over
            = played < heldFor ? excess : std::max(0.0, excess - fall * (played - heldFor));
        trace.fragments.push_back({ 240, receipt, receipt - start + over });
    }
    return trace;
}

struct TimelineResult {
    std::int64_t packets = 0;
    std::int64_t gaps = 0;
    std::vector<double> gapLengths;
    std::int64_t estimated = 0;
    std::string error;
    std::vector<double> starts; // of every packet, as stamped
};

// Feeds packets taken from the pool through the timeline as the speech channel does.
struct TimelineConsumer {
    AudioAnalyzerTimeline timeline;
    TimelineResult result;
    double origin = 0;

    void drain(AudioPacketPool& pool)
    {
        while (auto packet = pool.take()) {
            if (result.packets++ == 0)
                origin = packet->start - 1;
            result.estimated += packet->estimatedClock ? 1 : 0;
            result.starts.push_back(packet->start);
            try {
                const auto gap = timeline.prepare(*packet, origin, 16'000);
                if (gap) {
                    ++result.gaps;
                    result.gapLengths.push_back(*gap);
                    if (const auto bridge = timeline.bridgeInterval(origin, INFINITY))
                        timeline.accept(bridge->end);
                }
                const auto frames = static_cast<std::uint32_t>(
                    std::ceil(packet->buffer.frameLength() * 16'000.0 / 48'000));
                if (const auto interval = timeline.interval(frames, origin, INFINITY))
                    timeline.accept(interval->end);
            } catch (const AudioCaptureError& error) {
                if (result.error.empty())
                    result.error = error.what();
            }
        }
    }
};

TimelineResult throughAggregator(const Trace& trace)
{
    CaptureRun run;
    auto pool = std::make_shared<AudioPacketPool>(Channel::meeting, run.authority);
    PulseAggregator aggregator(floatStereo(), run.clock, pool);
    std::vector<float> samples(2 * 240, 0.1f);
    TimelineConsumer consumer;
    for (const auto& fragment : trace.fragments) {
        if (fragment.frames == 0) {
            aggregator.flush();
            continue;
        }
        run.clock.set(fragment.receipt);
        aggregator.append(samples.data(), fragment.frames * 8, fragment.receipt, fragment.latency);
        consumer.drain(*pool);
    }
    return consumer.result;
}

// The same fragments stamped raw: every packet at its first fragment's receipt − latency.
TimelineResult rawStamps(const Trace& trace)
{
    CaptureRun run;
    TimelineConsumer consumer;
    AudioSampleBufferScratch scratch(run.clock);
    std::vector<float> samples(2 * 1'024, 0.1f);
    std::uint32_t held = 0;
    double start = 0;
    for (const auto& fragment : trace.fragments) {
        if (held == 0)
            start = fragment.receipt - *fragment.latency;
        held += fragment.frames;
        if (held < 1'024)
            continue;
        const AudioBuffer buffer { 2, 1'024 * 8, samples.data() };
        SampleBufferView view;
        view.format = floatStereo();
        view.buffers = { &buffer, 1 };
        view.sampleCount = 1'024;
        view.presentationTime = PresentationTime::nanoseconds(std::llround(start * 1e9));
        run.clock.set(fragment.receipt);
        scratch.copy(view, run.pool);
        consumer.drain(run.pool);
        held = 0; // the rest of the fragment is not needed to show the stamps wander
    }
    return consumer.result;
}

} // namespace

TEST(PulseAggregator, SteadyPlaybackGetsSteadyPacketTimesDespiteAWanderingLatency)
{
    for (const std::uint32_t seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(seed);
        const Trace trace = monitorTrace(25, 0.7, seed);
        const TimelineResult raw = rawStamps(trace);
        EXPECT_TRUE(raw.gaps >= 5 || !raw.error.empty()) << "the trace should trouble raw stamps";

        const TimelineResult result = throughAggregator(trace);
        EXPECT_GT(result.packets, 1'100);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.gaps, 0);
        EXPECT_EQ(result.estimated, 0);
    }
}

TEST(PulseAggregator, AStreamWhoseOpeningLatencyIsTooLargeSettlesWithoutAStep)
{
    struct Case {
        double excess;
        double heldFor;
        double fall;
        double transport = 0.03;
        double settledBy = 2.5; // from then on the packets lie where their audio was read
    };
    // Whether the excess is gone after the first fragments or falls away over a second, the
    // receipt times bound how early the stream can have started, also while the excess lasts,
    // and the clock slews the rest off: no step shows on the timeline.
    const Case cases[] = {
        { 0.07, 0.04, 100 },
        { 0.14, 0.2, 100 },
        { 0.42, 0.2, 1 },
        { 0.6, 0.2, 1 },
        { 0.3, 0.1, 0.5 },
        { 0.27, 0.45, 0.6 },
        { 0.19, 1.2, 100, -0.02, 3.5 },
        { 0.6, 0.5, 1, -0.02, 3.5 },
    };
    for (const Case& c : cases) {
        for (const std::uint32_t seed : { 1u, 2u }) {
            SCOPED_TRACE(
                testing::Message() << c.excess << " s for " << c.heldFor << " s, seed " << seed);
            const TimelineResult result
                = throughAggregator(openingTrace(c.excess, c.heldFor, c.fall, c.transport, seed));
            EXPECT_EQ(result.error, "");
            EXPECT_EQ(result.gaps, 0);
            // 1,024 frames at 48 kHz a packet.
            double worst = 0;
            for (std::size_t index = 0; index < result.starts.size(); ++index) {
                const double truth = 1'000.0 + static_cast<double>(index) * 1'024 / 48'000;
                if (truth >= 1'000.0 + c.settledBy)
                    worst = std::max(worst, std::abs(result.starts[index] - truth));
            }
            EXPECT_LT(worst, 0.004);
        }
    }
}

TEST(PulseAggregator, ARealHoleReanchorsAndShowsAsOneGap)
{
    const Trace trace = monitorTrace(10, 0.1, 7, 4.0, 0.5);
    const TimelineResult result = throughAggregator(trace);
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.gaps, 1);
    EXPECT_NEAR(result.gapLengths[0], 0.5, 0.03);
}

TEST(PulseAggregator, PacketsWithoutLatencyAreMarkedEstimatedUntilMeasurementsArrive)
{
    CaptureRun run;
    auto pool = std::make_shared<AudioPacketPool>(Channel::meeting, run.authority);
    PulseAggregator aggregator(floatStereo(), run.clock, pool);
    std::vector<float> samples(2 * 512, 0.25f);
    std::vector<bool> estimated;
    for (int i = 0; i < 40; ++i) {
        const double receipt = 10.0 + i * 512.0 / 48'000;
        run.clock.set(receipt);
        const std::optional<double> latency
            = i < 10 ? std::nullopt : std::optional<double>(512.0 / 48'000);
        aggregator.append(samples.data(), samples.size() * sizeof(float), receipt, latency);
        while (auto packet = pool->take()) {
            estimated.push_back(packet->estimatedClock);
            EXPECT_EQ(packet->buffer.frameLength(), 1'024u);
            EXPECT_EQ(packet->buffer.bufferList().buffers[0].bytes, 8'192u);
        }
    }
    ASSERT_EQ(estimated.size(), 20u);
    EXPECT_TRUE(estimated.front());
    EXPECT_FALSE(estimated.back());

    // A flush publishes the partial packet.
    aggregator.append(samples.data(), 100 * 8, 11.0, 0.0);
    EXPECT_EQ(aggregator.heldFrames(), 100u);
    aggregator.flush();
    const auto partial = pool->take();
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->buffer.frameLength(), 100u);
    EXPECT_FALSE(aggregator.sampleClock().anchored());
}
