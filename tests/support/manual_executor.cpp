/*
 * post queues immediate jobs in FIFO order, and postAfter records timers against a virtual clock.
 * Nothing runs until the test calls runNext, runAll or advance. Advance first drains the immediate
 * jobs, then fires due timers in order of due time and posting order, draining immediate jobs
 * after each one. Jobs run outside the mutex, so they may post further jobs.
 */
#include "tests/support/manual_executor.h"

#include <algorithm>
#include <utility>

namespace norvail::test {

void ManualExecutor::post(std::function<void()> job)
{
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
}

void ManualExecutor::postAfter(Duration delay, std::function<void()> job, CancelToken token)
{
    const std::lock_guard lock(m_mutex);
    // A negative delay is clamped to zero, and order breaks ties, so timers due at the same time
    // fire in posting order.
    m_timers.push_back(
        Timer { m_now + std::max(delay, Duration::zero()), m_order++, std::move(job), token });
}

bool ManualExecutor::runNext()
{
    std::function<void()> job;
    {
        const std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return false;
        // The job is moved out and the lock released before it runs, so a job that posts does not
        // deadlock.
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
    }
    job();
    return true;
}

std::size_t ManualExecutor::runAll()
{
    std::size_t ran = 0;
    while (runNext())
        ++ran;
    return ran;
}

std::size_t ManualExecutor::advance(Duration by)
{
    // Immediate jobs run before time moves.
    std::size_t ran = runAll();
    Duration target;
    {
        const std::lock_guard lock(m_mutex);
        // The target is fixed here, so timers posted during the advance still fire if they fall
        // due by it: from 0, advancing 10ms, a 5ms timer that posts a 3ms timer makes it due at
        // 8ms, and it fires too.
        target = m_now + std::max(by, Duration::zero());
    }
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard lock(m_mutex);
            // Cancelled timers are dropped on each pass, so a job that cancels a later timer stops
            // it from firing.
            std::erase_if(m_timers, [](const Timer& t) { return t.token.isCancelled(); });
            const auto next = std::min_element(
                m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
                    return a.due != b.due ? a.due < b.due : a.order < b.order;
                });
            // The clock jumps to the target only once no remaining timer is due by it.
            if (next == m_timers.end() || next->due > target) {
                m_now = target;
                break;
            }
            // The clock moves to the timer's due time before the job runs, so now() inside the job
            // reads that time.
            m_now = next->due;
            job = std::move(next->job);
            m_timers.erase(next);
        }
        job();
        ++ran;
        ran += runAll();
    }
    return ran + runAll();
}

Executor::Duration ManualExecutor::now() const
{
    const std::lock_guard lock(m_mutex);
    return m_now;
}

std::size_t ManualExecutor::queued() const
{
    const std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

std::size_t ManualExecutor::waiting() const
{
    const std::lock_guard lock(m_mutex);
    // Cancelled timers stay stored until the next advance removes them, so they are left out of
    // this count.
    return static_cast<std::size_t>(std::count_if(
        m_timers.begin(), m_timers.end(), [](const Timer& t) { return !t.token.isCancelled(); }));
}

} // namespace norvail::test
