#include "core/concurrency/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace norvail;

TEST(SerialExecutor, RunsJobsOneAtATimeInPostingOrderAndFinishesThemAllBeforeEnding)
{
    std::vector<int> order; // touched only by the worker until the executor is gone
    {
        SerialExecutor executor;
        for (int i = 0; i < 500; ++i)
            executor.post([&order, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SerialExecutor, PostingNeverWaitsForARunningJob)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    int finished = 0;
    {
        SerialExecutor executor;
        executor.post([&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            ++finished;
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return started; });
        }
        // The first job is parked; these posts must return while it still holds the worker.
        for (int i = 0; i < 3; ++i)
            executor.post([&] {
                const std::lock_guard lock(mutex);
                ++finished;
            });
        {
            const std::lock_guard lock(mutex);
            EXPECT_EQ(finished, 0);
            release = true;
        }
        changed.notify_all();
    }
    EXPECT_EQ(finished, 4);
}

TEST(SerialExecutor, JobsFromManyThreadsAreEachRunOnce)
{
    std::vector<int> runs(4 * 250, 0);
    {
        SerialExecutor executor;
        std::vector<std::thread> posters;
        for (int t = 0; t < 4; ++t)
            posters.emplace_back([&executor, &runs, t] {
                for (int i = 0; i < 250; ++i)
                    executor.post(
                        [&runs, index = t * 250 + i] { ++runs[static_cast<std::size_t>(index)]; });
            });
        for (std::thread& poster : posters)
            poster.join();
    }
    for (int count : runs)
        EXPECT_EQ(count, 1);
}

TEST(SerialExecutor, DelayedJobsRunInDeadlineOrderAndCancelledOnesNever)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;
    {
        SerialExecutor executor;
        const CancelToken cancelled;
        executor.postAfter(
            std::chrono::milliseconds(40),
            [&] {
                const std::lock_guard lock(mutex);
                order.push_back(3);
                changed.notify_all();
            },
            CancelToken());
        executor.postAfter(
            std::chrono::milliseconds(20),
            [&] {
                const std::lock_guard lock(mutex);
                order.push_back(99);
            },
            cancelled);
        executor.postAfter(
            std::chrono::milliseconds(10),
            [&] {
                const std::lock_guard lock(mutex);
                order.push_back(2);
            },
            CancelToken());
        executor.post([&] {
            const std::lock_guard lock(mutex);
            order.push_back(1);
        });
        cancelled.cancel();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() == 3; }));
    }
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(SerialExecutor, DelayedJobsNotYetDueAreDroppedAtDestruction)
{
    std::atomic<int> ran = 0;
    {
        SerialExecutor executor;
        executor.postAfter(
            std::chrono::hours(1), [&] { ++ran; }, CancelToken());
        executor.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 1);
}
