/*
 * Exercises AudioCaptureAuthority over a FakeCaptureClock. It covers how closeIntake and revoke
 * gate audio, results and checkStart, and how the first cutoff set sticks. It also covers how the
 * per-channel diagnostics clamp, retract, bound and serialize their counters. Every time value in
 * an expectation comes straight from the clock's start value, a clock.set or an explicit time
 * passed to a call. Snapshots are read through diagnosticsSnapshot, and the last test converts one
 * to nlohmann::json and back.
 */
#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace norvail;
using norvail::test::FakeCaptureClock;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Returns true only when checkStart throws an AudioCaptureError whose kind is cancelled and whose
// description equals captureCancelledMessage. A normal return, or an error of another kind or
// text, gives false, and any other exception type is not caught here.
bool throwsCancelled(const AudioCaptureAuthority& authority)
{
    try {
        authority.checkStart();
    } catch (const AudioCaptureError& error) {
        return error.kind() == AudioCaptureError::Kind::cancelled
            && error.errorDescription() == captureCancelledMessage;
    }
    return false;
}

} // namespace

// Three fresh authorities share one clock: the first closes intake at 10 before revoking, the
// second revokes at 7.5 before closing, and the third closes at the clock's time; in each the
// earliest cutoff is the one that stays.
TEST(AudioCaptureAuthority, GatesOnlyCloseAndTheFirstCutoffStays)
{
    FakeCaptureClock clock(5.0);
    {
        AudioCaptureAuthority authority(clock);
        EXPECT_TRUE(authority.acceptsAudio() && authority.acceptsResults());
        // An open authority reports an infinite cutoff, so every finite time compares as before
        // it.
        EXPECT_EQ(authority.cutoff(), infinity);
        EXPECT_NO_THROW(authority.checkStart());
        // A second authority on the same clock starts open, so closing one authority's intake does
        // not close another that shares its clock.
        EXPECT_TRUE(throwsCancelled(AudioCaptureAuthority(clock)) == false);
        authority.closeIntake(10);
        EXPECT_FALSE(authority.acceptsAudio());
        // Closing intake stops new audio but still lets results in; only the revoke below also
        // refuses results.
        EXPECT_TRUE(authority.acceptsResults());
        // Once intake is closed, checkStart refuses new starts as cancelled even while results are
        // still accepted.
        EXPECT_TRUE(throwsCancelled(authority));
        authority.closeIntake(20);
        authority.revoke();
        // The second closeIntake(20) and the revoke leave the cutoff where the first closeIntake
        // put it, at 10.
        EXPECT_EQ(authority.cutoff(), 10);
        EXPECT_FALSE(authority.acceptsResults());
    }
    {
        AudioCaptureAuthority authority(clock);
        clock.set(7.5);
        authority.revoke();
        // Revoking at clock time 7.5 already set the cutoff, so this later closeIntake(20) leaves
        // it at 7.5.
        authority.closeIntake(20);
        EXPECT_EQ(authority.cutoff(), 7.5);
        EXPECT_FALSE(authority.acceptsAudio() || authority.acceptsResults());
        EXPECT_TRUE(throwsCancelled(authority));
    }
    {
        AudioCaptureAuthority authority(clock);
        clock.set(9.0);
        // Without an argument, closeIntake takes the clock's current time, here 9.0.
        authority.closeIntake();
        EXPECT_EQ(authority.cutoff(), 9.0);
        AudioCaptureAuthority another(clock);
        // A fresh authority with intake still open throws from checkStart when passed true.
        EXPECT_THROW(static_cast<void>(another.checkStart(true)), AudioCaptureError);
    }
}

TEST(AudioCaptureAuthority, DiscontinuityCountersClampAndRetractionsTakeBack)
{
    FakeCaptureClock clock;
    AudioCaptureAuthority authority(clock);
    auto& channel = authority.diagnostics().microphone;

    // 100,000 seconds is more than a day, so the stored nanoseconds clamp to 86,400 s × 10^9 =
    // 86,400,000,000,000.
    channel.noteDiscontinuity(100'000, std::nullopt, false);
    EXPECT_EQ(channel.discontinuityNanoseconds.load(), 86'400'000'000'000);
    // A negative amount still counts as a discontinuity but adds no time, leaving the clamped
    // total. The bridged 0.5 s adds 500,000,000 bridged nanoseconds, and the true flag counts one
    // local loss interval.
    channel.noteDiscontinuity(-3, 0.5, true);
    EXPECT_EQ(channel.discontinuities.load(), 2);
    EXPECT_EQ(channel.discontinuityNanoseconds.load(), 86'400'000'000'000);
    EXPECT_EQ(channel.bridged.load(), 1);
    EXPECT_EQ(channel.bridgedNanoseconds.load(), 500'000'000);
    EXPECT_EQ(channel.localLossIntervals.load(), 1);

    AudioCaptureAuthority second(clock);
    auto& meeting = second.diagnostics().meeting;
    meeting.noteDiscontinuity(1, std::nullopt, false);
    meeting.noteDiscontinuity(3, std::nullopt, false);
    // Retracting one discontinuity of 1 s takes the count from 2 to 1 and the seconds from 4 to 3.
    // It leaves the 3 s maximum unchanged and records 1 in both retracted counters.
    meeting.noteRetraction(1, 1);
    const auto d = second.diagnosticsSnapshot(0).meeting;
    EXPECT_EQ(d.hostDiscontinuities, 1);
    EXPECT_DOUBLE_EQ(d.hostDiscontinuitySeconds, 3);
    EXPECT_DOUBLE_EQ(d.hostDiscontinuityMaximumSeconds, 3);
    EXPECT_EQ(d.hostDiscontinuitiesRetracted, 1);
    EXPECT_DOUBLE_EQ(d.hostDiscontinuitySecondsRetracted, 1);
}

TEST(AudioCaptureAuthority, NonFiniteAmountsCountNothingAndKeepTheJsonValid)
{
    FakeCaptureClock clock;
    AudioCaptureAuthority authority(clock);
    auto& channel = authority.diagnostics().meeting;
    // A NaN gap still counts one discontinuity but adds zero seconds, and the NaN bridge amount is
    // ignored the same way.
    channel.noteDiscontinuity(notANumber, notANumber, false);
    channel.noteAbsorbedStep(1, notANumber);
    // All three resynchronizations are counted. The 0.03 s adds normally, NaN adds nothing and
    // infinity clamps to 86,400 s, so the sum is 0.03 + 86,400. The offset stays 0.25 because the
    // later NaN and -infinity offsets are not stored.
    channel.noteClockResynchronization(1, 0.03, 0.25);
    channel.noteClockResynchronization(1, notANumber, notANumber);
    channel.noteClockResynchronization(1, infinity, -infinity);
    // Non-finite latencies are dropped and a missing first-partial latency records nothing, so
    // only the 0.4 s final latency lands.
    channel.noteLatency(infinity, notANumber);
    channel.noteLatency(std::nullopt, 0.4);

    const auto d = authority.diagnosticsSnapshot(0).meeting;
    EXPECT_EQ(d.hostDiscontinuities, 1);
    EXPECT_EQ(d.hostDiscontinuitySeconds, 0);
    EXPECT_EQ(d.absorbedForwardSteps, 1);
    EXPECT_EQ(d.absorbedForwardStepSeconds, 0);
    EXPECT_EQ(d.clockResynchronizations, 3);
    EXPECT_DOUBLE_EQ(d.clockResynchronizationSeconds, 0.03 + 86'400);
    EXPECT_EQ(d.clockOffsetSeconds, 0.25);
    EXPECT_TRUE(d.firstPartialLatencySeconds.empty());
    EXPECT_EQ(d.finalLatencySeconds, std::vector<double> { 0.4 });

    // nlohmann::json writes a non-finite double as null, so finding no null shows that no NaN or
    // infinity reached any snapshot field.
    const std::string text = nlohmann::json(authority.diagnosticsSnapshot(0)).dump();
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(AudioCaptureAuthority, LatencyListsKeepTheLatestSixtyFour)
{
    FakeCaptureClock clock;
    AudioCaptureAuthority authority(clock);
    auto& channel = authority.diagnostics().microphone;
    // Seventy pairs (i, 100 + i) are noted and each list keeps the latest 64, so the oldest kept
    // value is 70 − 64 = 6 for first partials and 106 for finals.
    for (int i = 0; i < 70; ++i)
        channel.noteLatency(i, 100 + i);
    const auto d = authority.diagnosticsSnapshot(0).microphone;
    ASSERT_EQ(d.firstPartialLatencySeconds.size(), 64u);
    EXPECT_EQ(d.firstPartialLatencySeconds.front(), 6);
    EXPECT_EQ(d.firstPartialLatencySeconds.back(), 69);
    EXPECT_EQ(d.finalLatencySeconds.front(), 106);
}

TEST(AudioCaptureAuthority, SnapshotLeavesOutWhatHasNotHappenedAndRoundTrips)
{
    FakeCaptureClock clock(50);
    AudioCaptureAuthority authority(clock);
    // Before any acquisition or buffer, optional members are left out of the JSON rather than
    // written as null, which leaves 35 members per channel.
    nlohmann::json before = authority.diagnosticsSnapshot();
    EXPECT_FALSE(before.contains("secondsSinceAcquisition"));
    EXPECT_FALSE(before["meeting"].contains("firstBufferSampleRate"));
    EXPECT_FALSE(before["meeting"].contains("secondsToFirstBuffer"));
    EXPECT_EQ(before["meeting"]["channel"], "meeting");
    EXPECT_EQ(before["microphone"].size(), 35u);

    // Only the first acquisition mark counts: the snapshot at clock 50 gives 50 − 40 = 10 seconds,
    // not 5.
    authority.diagnostics().markAcquisition(40);
    authority.diagnostics().markAcquisition(45);
    // The first buffer's details are kept and the second call is ignored. The meeting channel
    // therefore reports 48,000 Hz, 1,024 frames and 41.5 − 40 = 1.5 seconds to first buffer.
    authority.diagnostics().meeting.noteFirstBuffer(41.5, 48'000, 0x9, 2, 32, 8, 1, 1'024);
    authority.diagnostics().meeting.noteFirstBuffer(42, 44'100, 0x29, 1, 16, 2, 1, 10);
    authority.diagnostics().eventsDropped.fetch_add(8);
    const auto snapshot = authority.diagnosticsSnapshot();
    EXPECT_EQ(snapshot.secondsSinceAcquisition, 10);
    EXPECT_EQ(snapshot.eventsDroppedByConsumer, 8);
    EXPECT_EQ(snapshot.meeting.secondsToFirstBuffer, 1.5);
    EXPECT_EQ(snapshot.meeting.firstBufferSampleRate, 48'000);
    EXPECT_EQ(snapshot.meeting.firstBufferInterleaved, true);
    EXPECT_EQ(snapshot.meeting.firstBufferIsFloat, true);
    EXPECT_EQ(snapshot.meeting.firstBufferFrames, 1'024);
    EXPECT_FALSE(snapshot.meeting.firstBufferLayoutTag);
    EXPECT_FALSE(snapshot.microphone.firstBufferSampleRate);

    const nlohmann::json json = snapshot;
    // With first-buffer data present, the meeting channel carries every member except the absent
    // layout tag, 46 − 1 = 45. Converting back from JSON gives an equal snapshot.
    EXPECT_EQ(json["meeting"].size(), 45u);
    EXPECT_EQ(json.get<CaptureDiagnosticsSnapshot>(), snapshot);
}
