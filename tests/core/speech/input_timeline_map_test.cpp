/*
 * Tests how InputTimelineMap maps fed sample indices to input-timeline ticks. place adds a block
 * of samples at an input tick and returns true when that tick breaks the current run, which starts
 * a new run; it returns false for the first block and for blocks that continue the run. inputTick
 * maps one fed index, inputEnd maps a half-open fed range to an end tick on the run of its last
 * sample, and forgetBefore drops earlier runs.
 */
#include "core/speech/input_timeline_map.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

TEST(InputTimelineMap, ContiguousInputMapsByOffsetFromTheFirstPlacement)
{
    InputTimelineMap map;
    EXPECT_FALSE(map.place(800, 160));
    EXPECT_FALSE(map.place(960, 160));
    // 800 + 160 gives 960 and 960 + 160 gives 1120, so all three blocks continue one run.
    EXPECT_FALSE(map.place(1120, 100));
    EXPECT_EQ(map.fedSamples(), 420);
    EXPECT_EQ(map.runCount(), 1u);
    EXPECT_EQ(map.inputTick(0), 800);
    EXPECT_EQ(map.inputTick(419), 1219);
    // The end of fed range 0 to 420 is one past the last sample's tick, 1219 + 1.
    EXPECT_EQ(map.inputEnd(0, 420), 1220);
}

TEST(InputTimelineMap, ForwardJumpStartsARunAndRangesEndOnTheRunTheyBelongTo)
{
    InputTimelineMap map;
    map.place(0, 1600);
    // 1 s skipped on the input timeline: the next fed sample is input tick 17,600.
    EXPECT_TRUE(map.place(17600, 1600));
    EXPECT_EQ(map.runCount(), 2u);
    EXPECT_EQ(map.inputTick(1599), 1599);
    EXPECT_EQ(map.inputTick(1600), 17600);
    EXPECT_EQ(map.inputEnd(0, 1600), 1600); // ends before the jump
    EXPECT_EQ(map.inputEnd(1600, 3200), 19200); // wholly after it
    EXPECT_EQ(map.inputEnd(100, 100), 100); // empty range
}

TEST(InputTimelineMap, BackwardPlacementIsAJumpToo)
{
    InputTimelineMap map;
    map.place(1000, 100);
    // 1050 falls inside the first run's ticks 1000 to 1099 rather than at 1100, so it starts a new
    // run.
    EXPECT_TRUE(map.place(1050, 100));
    EXPECT_EQ(map.inputTick(100), 1050);
}

TEST(InputTimelineMap, ForgettingKeepsTheRunThatHoldsTheSample)
{
    InputTimelineMap map;
    map.place(0, 100);
    map.place(1000, 100);
    map.place(5000, 100);
    // Runs begin at fed indices 0, 100 and 200. Fed 150 lies in the second run, so only the first
    // is dropped, and fed indices stay absolute.
    map.forgetBefore(150);
    EXPECT_EQ(map.runCount(), 2u);
    EXPECT_EQ(map.inputTick(150), 1050);
    EXPECT_EQ(map.inputTick(250), 5050);
    // Forgetting past everything fed still keeps the last run.
    map.forgetBefore(10'000);
    EXPECT_EQ(map.runCount(), 1u);
    EXPECT_EQ(map.inputTick(299), 5099);
}

} // namespace
} // namespace norvail
