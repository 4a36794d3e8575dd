/*
 * These tests drive AudioAnalyzerTimeline one packet at a time in the order feed uses: prepare
 * checks the packet and reports any gap, bridgeInterval offers ticks to cover the gap, interval
 * gives the packet's own ticks up to a cutoff, and accept commits an interval's end. The timeline
 * counts 16 kHz ticks from an origin. The tests check its position (nextStart), its ledger
 * counters, and the anchors that map analyzer time back to host time once bridged gaps are taken
 * back. Invalid input is refused with AudioCaptureError and leaves the state unchanged.
 */
#include "core/capture/analyzer_timeline.h"
#include "core/capture/capture_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace norvail;

namespace {

using Timing = AudioAnalyzerTimeline::PacketTiming;

// Host time of tick zero, so a packet starting at 100.0 begins at tick 0.
constexpr double origin = 100.0;
constexpr double speechRate = 16'000;
// An infinite cutoff never trims an interval.
constexpr double open = std::numeric_limits<double>::infinity();

// A 10 ms packet of 48 kHz audio.
Timing packet(double start, std::int64_t sequence, bool estimated = false)
{
    // 480 frames at 48 kHz last exactly 10 ms, which matches the stamped end. prepare checks this
    // match.
    return { start, start + 0.01, 48'000, 480, sequence, estimated };
}

// One packet through the channel's calling order, every interval accepted.
std::optional<double> feed(AudioAnalyzerTimeline& timeline, const Timing& timing,
    double cutoff = open, std::uint32_t frames = 160)
{
    // prepare must come first: interval before any prepare is refused as not initialized.
    const auto gap = timeline.prepare(timing, origin, speechRate);
    if (gap)
        if (const auto bridge = timeline.bridgeInterval(origin, cutoff))
            timeline.accept(bridge->end);
    // 160 frames at 16 kHz are the same 10 ms as the 48 kHz packet.
    if (const auto interval = timeline.interval(frames, origin, cutoff))
        timeline.accept(interval->end);
    return gap;
}

// Returns the message of an AudioCaptureError, or "no error" if the step succeeds. Any other
// exception type propagates.
std::string failure(const std::function<void()>& step)
{
    try {
        step();
    } catch (const AudioCaptureError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(AudioAnalyzerTimeline, TheFirstPacketStartsAtItsOffsetRoundedUpToWholeTicks)
{
    AudioAnalyzerTimeline timeline;
    // Worked example: 0.0123456 s × 16,000 = 197.53 ticks, which rounds up to 198.
    EXPECT_EQ(timeline.prepare(packet(100.0123456, 1), origin, speechRate), std::nullopt);
    EXPECT_EQ(timeline.nextStart(), Ticks::make(198, 16'000));
    EXPECT_EQ(timeline.ledger(), AudioAnalyzerTimeline::Ledger {});
}

TEST(AudioAnalyzerTimeline, JitterIsIgnoredAndSmallConfirmedStepsAreAbsorbed)
{
    AudioAnalyzerTimeline jitter;
    feed(jitter, packet(100.0, 1));
    // This packet is 1.5 ms later than the expected 100.01. That counts as jitter, is kept as the
    // baseline, and causes no gap or step.
    EXPECT_EQ(feed(jitter, packet(100.0115, 2)), std::nullopt);
    EXPECT_NEAR(*jitter.baseline(), 0.0015, 1e-9);
    EXPECT_EQ(jitter.ledger().gaps + jitter.ledger().absorbedSteps, 0);

    AudioAnalyzerTimeline step;
    feed(step, packet(100.0, 1));
    // A 3 ms offset is held as pending rather than acted on at once.
    EXPECT_EQ(feed(step, packet(100.013, 2)), std::nullopt); // held
    EXPECT_NEAR(*step.pending(), 0.003, 1e-9);
    // The next packet shows the same 3 ms offset, so the step is confirmed and absorbed into the
    // host mapping instead of becoming a gap.
    EXPECT_EQ(feed(step, packet(100.023, 3)), std::nullopt); // confirmed: absorbed
    EXPECT_EQ(step.ledger().absorbedSteps, 1);
    EXPECT_NEAR(step.ledger().absorbedSeconds, 0.003, 1e-9);
    // Three packets of 160 ticks each, with nothing inserted for the absorbed step.
    EXPECT_EQ(step.nextStart(), Ticks::make(480, 16'000)); // the audio did not move
    EXPECT_EQ(step.ledger().accepted, 3);
}

TEST(AudioAnalyzerTimeline, AnUnprovenGapIsBridgedAndTakenBackWhenTheAudioWasContinuous)
{
    AudioAnalyzerTimeline timeline;
    feed(timeline, packet(100.00, 1));
    feed(timeline, packet(100.01, 2));
    // The packet was expected at 100.02 but is stamped 100.05, so 0.03 s, or 480 ticks, is
    // bridged.
    const auto gap = feed(timeline, packet(100.05, 3));
    ASSERT_TRUE(gap);
    EXPECT_NEAR(*gap, 0.03, 1e-9);
    EXPECT_EQ(timeline.ledger().bridged, 1);
    EXPECT_NEAR(timeline.ledger().bridgedSeconds, 0.03, 1e-9);

    // Packet 4 is stamped where packet 3's audio would have ended had there been no gap, so the
    // bridge is taken back and the source holds only four packets, 0.04 s.
    EXPECT_EQ(feed(timeline, packet(100.03, 4)), std::nullopt);
    const auto& ledger = timeline.ledger();
    EXPECT_EQ(ledger.retractions, 1);
    EXPECT_NEAR(ledger.retractedSeconds, 0.03, 1e-9);
    EXPECT_NEAR(timeline.sourceSeconds(), 0.04, 1e-9);
    // The analyzer keeps the bridge; the clock mapping takes up the difference.
    EXPECT_EQ(timeline.nextStart(), Ticks::make(4 * 160 + 480, 16'000));
    EXPECT_NEAR(timeline.deviation(), -0.03, 1e-9);
    EXPECT_EQ(ledger.resynchronizations, 1);
    // The −0.03 s correction applies only at and after the resynchronization point. Earlier
    // analyzer times keep offset 0.
    EXPECT_NEAR(timeline.hostOffset(0.08), -0.03, 1e-9);
    EXPECT_NEAR(timeline.hostOffset(0.01), 0.0, 1e-9);
}

TEST(AudioAnalyzerTimeline, ASequenceJumpWithALateStartIsAlwaysAGap)
{
    AudioAnalyzerTimeline timeline;
    feed(timeline, packet(100.0, 1));
    // Only 5 ms late, which is smaller than the absorbed 3 ms step would suggest is needed, but
    // sequence 2 is missing, so it counts as a gap and is bridged.
    const auto gap = feed(timeline, packet(100.015, 3));
    ASSERT_TRUE(gap);
    EXPECT_NEAR(*gap, 0.005, 1e-9);
    EXPECT_EQ(timeline.ledger().gaps, 1);
    EXPECT_EQ(timeline.ledger().bridged, 1);
}

TEST(AudioAnalyzerTimeline, LongGapsAreBridgedOnlyAfterMeasuredPacketsAndUpToFourSeconds)
{
    struct Case {
        const char* name;
        bool previousEstimated;
        bool estimated;
        std::int64_t expectedBridge;
        std::int64_t expectedNextStart; // before the packet's own interval
    };
    // A 3 s gap is bridged as 48,000 ticks only when both packets have measured times. Otherwise
    // no bridge is offered, and nextStart jumps over the gap instead.
    const Case cases[] = {
        { "after measured packets", false, false, 48'000, 160 },
        { "right after an estimated packet", true, false, 0, 160 + 48'000 },
        { "in front of an estimated packet", false, true, 0, 160 + 48'000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioAnalyzerTimeline timeline;
        feed(timeline, packet(100.0, 1, c.previousEstimated));
        const auto gap = timeline.prepare(packet(103.01, 3, c.estimated), origin, speechRate);
        ASSERT_TRUE(gap);
        EXPECT_NEAR(*gap, 3.0, 1e-9);
        EXPECT_EQ(timeline.bridgeTicks(), c.expectedBridge);
        // The jump rounds the float gap up to whole ticks.
        EXPECT_NEAR(static_cast<double>(timeline.nextStart()->value), c.expectedNextStart, 1.0);
    }
    AudioAnalyzerTimeline tooLong;
    feed(tooLong, packet(100.0, 1));
    // A gap of 4.01 s is still reported, but it is over the four-second limit, so no bridge is
    // offered.
    ASSERT_TRUE(tooLong.prepare(packet(104.02, 3), origin, speechRate));
    EXPECT_EQ(tooLong.bridgeTicks(), 0);
}

TEST(AudioAnalyzerTimeline, ToleratesSmallBackwardJitterAndRefusesAudioRunningBackwards)
{
    AudioAnalyzerTimeline timeline;
    for (int i = 0; i < 3; ++i)
        feed(timeline, packet(100.0 + 0.01 * i, i + 1));
    // 5 ms earlier than expected is tolerated, and the baseline stays at zero.
    EXPECT_EQ(feed(timeline, packet(100.025, 4)), std::nullopt);
    EXPECT_NEAR(*timeline.baseline(), 0.0, 1e-12);
    // A packet 20 ms behind the timeline is refused rather than absorbed.
    EXPECT_EQ(failure([&] { feed(timeline, packet(100.02, 5)); }),
        "Captured audio overlaps or moves backwards on the host timeline. Start capture again "
        "explicitly.");
}

TEST(AudioAnalyzerTimeline, RefusesBadInputBeforeChangingAnything)
{
    AudioAnalyzerTimeline timeline;
    feed(timeline, packet(100.0, 1));
    const auto before = timeline.ledger();
    const auto nextStart = timeline.nextStart();
    // The speech rate must stay the one given to the first prepare.
    EXPECT_EQ(failure([&] { (void)timeline.prepare(packet(100.01, 2), origin, 8'000); }),
        "The local speech sample rate changed. Start capture again explicitly.");
    // A start before the origin, or a rate that is not a whole number, is refused as invalid.
    EXPECT_EQ(failure([&] { (void)timeline.prepare(packet(99.0, 2), origin, speechRate); }),
        "Local speech received an invalid audio time or sample rate.");
    EXPECT_EQ(failure([&] { (void)timeline.prepare(packet(100.01, 2), origin, 16'000.5); }),
        "Local speech received an invalid audio time or sample rate.");
    // The end no longer matches 480 frames at 48 kHz.
    Timing inconsistent = packet(100.01, 2);
    inconsistent.end += 0.001;
    EXPECT_EQ(failure([&] { (void)timeline.prepare(inconsistent, origin, speechRate); }),
        "Local speech received an inconsistent source audio interval.");
    // None of the refused calls changed the ledger or the position.
    EXPECT_EQ(timeline.ledger(), before);
    EXPECT_EQ(timeline.nextStart(), nextStart);
    EXPECT_EQ(failure([] {
        AudioAnalyzerTimeline fresh;
        (void)fresh.interval(160, origin, open);
    }),
        "The local speech timeline is not initialized.");
}

TEST(AudioAnalyzerTimeline, KeepsTheLatest128AnchorsAndMapsEarlierTimesToTheLastDropped)
{
    AudioAnalyzerTimeline timeline;
    double t = 100.0;
    std::int64_t sequence = 1;
    feed(timeline, packet(t, sequence++));
    // Each cycle: a stamp 30 ms late (bridged), then continuous audio (retracted).
    for (int cycle = 0; cycle < 129; ++cycle) {
        t += 0.01;
        ASSERT_TRUE(feed(timeline, packet(t + 0.03, sequence++)));
        t += 0.01;
        ASSERT_FALSE(feed(timeline, packet(t, sequence++)));
    }
    EXPECT_EQ(timeline.ledger().resynchronizations, 129);
    // Only the latest 128 of the 129 anchors are kept. Times before the first kept anchor map to
    // the offset of the last dropped one, −0.03.
    ASSERT_EQ(timeline.anchors().size(), 128u);
    EXPECT_NEAR(timeline.earliestOffset(), -0.03, 1e-6);
    EXPECT_NEAR(timeline.hostOffset(0.0), -0.03, 1e-6);
    EXPECT_NEAR(timeline.anchors().back().offset, -0.03 * 129, 1e-6);
    // Mapping the last packet's analyzer time keeps the range's length and lands on that packet's
    // host time relative to the origin.
    const auto range = timeline.hostRange(timeline.nextStart()->seconds() - 0.01, 0.005);
    EXPECT_NEAR(range.end - range.start, 0.005, 1e-9);
    EXPECT_NEAR(range.start, t - origin, 1e-6);
}

TEST(AudioAnalyzerTimeline, TrimsAtTheCutoff)
{
    AudioAnalyzerTimeline timeline;
    ASSERT_FALSE(timeline.prepare(packet(100.0, 1), origin, speechRate));
    AudioAnalyzerTimeline copy = timeline;
    EXPECT_FALSE(copy.interval(160, origin, origin));
    EXPECT_FALSE(copy.interval(160, origin, 99.0));
    // The cutoff falls 5.01 ms into the packet: 0.00501 × 16,000 = 80.16, which keeps 80 frames.
    const auto trimmed = timeline.interval(160, origin, 100.00501);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->frames, 80u);
    AudioAnalyzerTimeline full = copy;
    EXPECT_EQ(full.interval(160, origin, open)->frames, 160u);
    // A cutoff of minus infinity is refused rather than treated as cutting everything.
    EXPECT_EQ(failure([&] { (void)full.interval(160, origin, -open); }),
        "The local speech cutoff is invalid.");
}

TEST(AudioAnalyzerTimeline, ABridgePastTheCutoffStillMovesTheTimelinePastIt)
{
    AudioAnalyzerTimeline timeline;
    feed(timeline, packet(100.0, 1));
    ASSERT_TRUE(timeline.prepare(packet(100.11, 3), origin, speechRate));
    // A 0.1 s gap (expected 100.01, stamped 100.11) is 1,600 ticks.
    ASSERT_EQ(timeline.bridgeTicks(), 1'600);
    // The cutoff falls before the bridge, so nothing is offered. The position still moves past the
    // bridge, and nothing is counted as bridged.
    EXPECT_FALSE(timeline.bridgeInterval(origin, 100.005));
    EXPECT_EQ(timeline.nextStart()->value, 160 + 1'600);
    EXPECT_EQ(timeline.ledger().bridged, 0);
}

TEST(AudioAnalyzerTimeline, ABridgeTheAnalyzerDroppedDoesNotMakeTheNextPacketCountAsOne)
{
    AudioAnalyzerTimeline timeline;
    feed(timeline, packet(100.0, 1));
    ASSERT_TRUE(timeline.prepare(packet(100.11, 3), origin, speechRate));
    const auto bridge = timeline.bridgeInterval(origin, open);
    // The bridge is offered but never accepted, so only accepted intervals reach the ledger: two
    // packets of 160 frames.
    ASSERT_TRUE(bridge); // offered but not accepted
    const auto interval = timeline.interval(160, origin, open);
    ASSERT_TRUE(interval);
    timeline.accept(interval->end);
    EXPECT_EQ(timeline.ledger().bridged, 0);
    EXPECT_EQ(timeline.ledger().accepted, 2);
    EXPECT_EQ(timeline.ledger().acceptedFrames, 320);
}
