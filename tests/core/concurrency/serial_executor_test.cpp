#include "core/concurrency/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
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
            const bool began
                = changed.wait_for(lock, std::chrono::minutes(1), [&] { return started; });
            if (!began)
                release = true; // so that the job cannot park the worker for good
            ASSERT_TRUE(began) << "the first job did not start within a minute";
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
        // Posted first, so nothing is due before it however long the posts below take. The
        // delays lie half a second apart, so that no pause of a loaded machine between two posts
        // (or before the cancel) reorders their deadlines.
        executor.post([&] {
            const std::lock_guard lock(mutex);
            order.push_back(1);
        });
        executor.postAfter(
            std::chrono::milliseconds(1'500),
            [&] {
                const std::lock_guard lock(mutex);
                order.push_back(3);
                changed.notify_all();
            },
            CancelToken());
        executor.postAfter(
            std::chrono::milliseconds(1'000),
            [&] {
                const std::lock_guard lock(mutex);
                order.push_back(99);
            },
            cancelled);
        cancelled.cancel();
        executor.postAfter(
            std::chrono::milliseconds(500),
            [&] {
                const std::lock_guard lock(mutex);
                order.push_back(2);
            },
            CancelToken());
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::minutes(1), [&] { return order.size() == 3; }));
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

// The worker sleeps until the earliest timer's deadline while other threads add timers, which
// moves the timers' storage; it must not read that deadline from where it was (the sanitizers
// see it when it does).
TEST(SerialExecutor, TimersAddedWhileTheWorkerSleepsOnADeadlineLeaveItSound)
{
    std::atomic<int> ran = 0;
    {
        SerialExecutor executor;
        executor.postAfter(
            std::chrono::hours(1), [&] { ++ran; }, CancelToken());
        std::promise<void> asleep;
        executor.post([&] { asleep.set_value(); });
        asleep.get_future().wait();
        // Each timer wakes the worker, which then sleeps on the earliest deadline again.
        for (int i = 0; i < 200; ++i)
            executor.postAfter(
                std::chrono::hours(2), [&] { ++ran; }, CancelToken());
        std::promise<void> done;
        executor.post([&] { done.set_value(); });
        done.get_future().wait();
    }
    EXPECT_EQ(ran.load(), 0);
}
