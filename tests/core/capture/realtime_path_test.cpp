/*
 * Checks that copying audio from raw fragments through the pulse aggregator and both scratch
 * copiers into the packet pool makes no heap allocation once warmed up, and that the counter does
 * see allocations.
 */
#include "core/capture/clock_recovery.h"
#include "core/capture/scratch.h"
#include "tests/core/capture/capture_fixture.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace norvail;
using namespace norvail::test;

TEST(RealTimeCopyPath, AllocatesNothingFromFragmentToPoolSlot)
{
    CaptureRun run;
    auto pool = std::make_shared<AudioPacketPool>(Channel::meeting, run.authority);
    PulseAggregator aggregator(floatStereo(), run.clock, pool);
    AudioFirstChannelScratch firstChannel;
    Callback stereo(floatStereo(), 1'024);
    std::vector<float> fragment(2 * 200, 0.5f);

    // Warm up once so that nothing lazily initialised is counted.
    aggregator.append(fragment.data(), fragment.size() * sizeof(float), 1'000.0, -0.03);

    std::int64_t allocations = 0;
    {
        const AllocationScope scope;
        for (int i = 1; i < 120; ++i) {
            // Receipts advance by 200 frames at 48 kHz, about 4.17 ms each; every seventh fragment
            // passes no value as its last argument, and a flush at 60 is counted too.
            const double receipt = 1'000.0 + i * 200.0 / 48'000;
            aggregator.append(fragment.data(), fragment.size() * sizeof(float), receipt,
                i % 7 == 0 ? std::nullopt : std::optional<double>(-0.03));
            if (i == 60)
                aggregator.flush();
        }
        firstChannel.copy(stereo.list, stereo.format, 1'024, 999.9, 1'000.0, *pool);
        run.pool.copy(stereo.list, stereo.format, 1'024, std::nullopt, 1'000.0);
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(pool->pending(), 20u);

    // The counter does see allocations.
    const AllocationScope scope;
    // Taking a packet out of the pool allocates, so a nonzero count shows the scope counts.
    EXPECT_TRUE(pool->take());
    EXPECT_GT(scope.count(), 0);
}
