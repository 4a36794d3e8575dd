/*
 * Checks a test executor that runs nothing on its own. Posted jobs wait in a queue until runNext
 * or runAll is called. Delayed jobs wait on a virtual clock that only advance moves. Both tests
 * follow work posted from inside running jobs to show where it lands in the order.
 */
#include "tests/support/manual_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace norvail;
using namespace std::chrono_literals;
using norvail::test::ManualExecutor;

TEST(ManualExecutor, RunsQueuedJobsOnlyWhenAskedAndInPostingOrder)
{
    ManualExecutor executor;
    std::vector<int> order;
    executor.post([&] { order.push_back(1); });
    executor.post([&] {
        order.push_back(2);
        executor.post([&] { order.push_back(4); });
    });
    executor.post([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(executor.queued(), 3u);

    EXPECT_TRUE(executor.runNext());
    EXPECT_EQ(order, (std::vector<int> { 1 }));
    // Returns 3, for jobs 2, 3 and 4. Job 4 is posted by job 2 during this call, and the same call
    // runs it after the jobs queued before it.
    EXPECT_EQ(executor.runAll(), 3u);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
    EXPECT_FALSE(executor.runNext());
}

TEST(ManualExecutor, AdvanceRunsDueJobsAtTheirDeadlinesInOrderAndSkipsCancelledOnes)
{
    ManualExecutor executor;
    std::vector<std::string> log;
    auto stamp = [&](std::string name) {
        return [&, name] { log.push_back(name + "@" + std::to_string((executor.now() / 1ms))); };
    };
    CancelToken cancelled;
    executor.postAfter(30ms, stamp("c"), CancelToken {});
    executor.postAfter(10ms, stamp("a"), CancelToken {});
    executor.postAfter(20ms, stamp("x"), cancelled);
    executor.postAfter(10ms, stamp("b"), CancelToken {});
    executor.postAfter(50ms, stamp("late"), CancelToken {});
    cancelled.cancel();
    // Five jobs were posted, but the cancelled x is not counted.
    EXPECT_EQ(executor.waiting(), 4u);

    // Nothing delayed runs before its deadline.
    executor.advance(9ms);
    EXPECT_TRUE(log.empty());

    // A job run on the way may post and delay more work; both join in virtual time.
    executor.postAfter(
        1ms,
        [&] {
            log.push_back("d@" + std::to_string(executor.now() / 1ms));
            executor.post(stamp("e"));
            executor.postAfter(5ms, stamp("f"), CancelToken {});
        },
        CancelToken {});
    // The clock moves from 9 ms to 40 ms, and each stamp reads now() when it runs. a and b share
    // the 10 ms deadline and run in posting order, then d (posted at 9 ms plus 1 ms) runs. e,
    // posted by d, runs at 10 ms before time moves on, then f at 15 ms and c at 30 ms. late, due
    // at 50 ms, stays waiting.
    EXPECT_EQ(executor.advance(31ms), 6u);
    EXPECT_EQ(log, (std::vector<std::string> { "a@10", "b@10", "d@10", "e@10", "f@15", "c@30" }));
    EXPECT_EQ(executor.now(), 40ms);
    EXPECT_EQ(executor.waiting(), 1u);
}
