#pragma once

#include "core/concurrency/executor.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

// What an actor is here: one worker thread that runs posted jobs one at a time, in the order in
// which they were posted. Delayed jobs wait on the monotonic clock and join the queue when due.
namespace norvail {

class SerialExecutor final : public Executor {
public:
    SerialExecutor();
    // Runs every job posted before it, then ends the worker. Blocks until the last job is done,
    // so an owner whose members the jobs use must destroy its executor first.
    // Delayed jobs that are not yet due are dropped.
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `job` behind every earlier one and returns at once, without waiting for any job.
    // A job must not throw: an escaping exception ends the process, as it is a fault of ours.
    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job, CancelToken token) override;

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order; // equal deadlines run in posting order
        std::function<void()> job;
        CancelToken token;
    };
    struct LaterFirst {
        bool operator()(const Timer& a, const Timer& b) const noexcept
        {
            return a.due != b.due ? a.due > b.due : a.order > b.order;
        }
    };

    void run() noexcept;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
    std::priority_queue<Timer, std::vector<Timer>, LaterFirst> m_timers;
    std::uint64_t m_timerOrder = 0;
    bool m_stopping = false;
    std::thread m_worker; // last: starts once the members above exist
};

} // namespace norvail
