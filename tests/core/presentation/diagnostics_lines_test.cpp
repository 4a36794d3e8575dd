/*
 * Checks how DiagnosticsLines turns raw capture measurements into labelled text rows. Timing
 * samples are grouped per metric into a count and two percentile figures. The capture snapshot's
 * counters become one summary row per capture source.
 */
#include "core/presentation/diagnostics_lines.h"

#include <gtest/gtest.h>

using namespace norvail;
using DiagnosticsLines::Row;

TEST(DiagnosticsLines, TimingRowsPerMetricInNameOrder)
{
    // No samples give no rows at all, not a row of zeros.
    EXPECT_TRUE(DiagnosticsLines::timingRows({}).empty());
    const std::vector<TimingSample> samples {
        { "ui.cue", 0.5 }, { "asr.final", 1.234 }, { "ui.cue", 0.25 },
        { "ui.cue", -1.0 }, // dropped by the percentile, still counted
    };
    // Rows come sorted by metric name, so asr.final precedes ui.cue whatever the sample order.
    // ui.cue counts all three samples, but only 0.5 and 0.25 feed its percentiles, and both
    // percentiles show 0.50s. Seconds print with two decimals, so 1.234 shows as 1.23s.
    EXPECT_EQ(DiagnosticsLines::timingRows(samples),
        (std::vector<Row> {
            { "asr.final", "n=1 · p50 1.23s · p95 1.23s" },
            { "ui.cue", "n=3 · p50 0.50s · p95 0.50s" },
        }));
    // A metric whose every sample is negative still gets a row, with both percentiles at 0.00s.
    EXPECT_EQ(DiagnosticsLines::timingRows({ { "bad", -2.0 } }).front().figures,
        "n=1 · p50 0.00s · p95 0.00s");
}

TEST(DiagnosticsLines, CounterRowsMeetingFirstWithDropsSummed)
{
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.meeting.callbacksReceived = 120;
    snapshot.meeting.poolDroppedContended = 3;
    snapshot.meeting.poolDroppedFull = 2;
    snapshot.meeting.hostDiscontinuities = 4;
    snapshot.meeting.hostDiscontinuitiesBridged = 1;
    snapshot.meeting.finalsEmitted = 7;
    // A busy call: the pool kept up, local speech refused inputs. That audio is lost too.
    snapshot.microphone.callbacksReceived = 3004;
    snapshot.microphone.analyzerInputsOffered = 3004;
    snapshot.microphone.analyzerInputsDroppedFull = 509;
    snapshot.microphone.analyzerInputsNotOffered = 40; // held back, not lost
    // The meeting row comes first, and its dropped figure is 3 contended plus 2 full, which is 5.
    // The microphone's 509 refused inputs count as dropped, while the 40 not offered do not.
    EXPECT_EQ(DiagnosticsLines::counterRows(snapshot),
        (std::vector<Row> {
            { "Meeting capture", "120 buffers · 5 dropped · 4 gaps (1 bridged) · 7 finals" },
            { "Microphone capture", "3004 buffers · 509 dropped · 0 gaps (0 bridged) · 0 finals" },
        }));
    // A default snapshot still yields both rows, with every figure zero.
    EXPECT_EQ(DiagnosticsLines::counterRows(CaptureDiagnosticsSnapshot {}).back().figures,
        "0 buffers · 0 dropped · 0 gaps (0 bridged) · 0 finals");
}
