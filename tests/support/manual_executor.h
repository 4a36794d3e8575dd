#pragma once

#include "core/concurrency/executor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace norvail::test {

// An executor that runs nothing until the test says so, over a virtual clock that moves only
// when the test advances it. Posting is safe from any thread; running happens on the caller's.
class ManualExecutor final : public Executor {
public:
    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job, CancelToken token) override;

    // Runs the oldest queued job, if any; delayed jobs do not count until they are due.
    bool runNext();
    // Runs queued jobs, including those they post, until none is left. Returns how many ran.
    std::size_t runAll();
    // Moves virtual time forward by `by`. Every delayed job that falls due on the way runs at its
    // own deadline, in deadline order (equal deadlines in posting order), with the queue run
    // empty before each of them and once more at the end. Returns how many jobs ran.
    std::size_t advance(Duration by);

    // Virtual time since the executor was made.
    [[nodiscard]] Duration now() const;
    [[nodiscard]] std::size_t queued() const;
    // Delayed jobs not yet due whose token is still live.
    [[nodiscard]] std::size_t waiting() const;

private:
    struct Timer {
        Duration due;
        std::uint64_t order;
        std::function<void()> job;
        CancelToken token;
    };

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    std::vector<Timer> m_timers;
    Duration m_now { 0 };
    std::uint64_t m_order = 0;
};

} // namespace norvail::test
