#include "core/concurrency/serial_executor.h"

#include <utility>

namespace norvail {

SerialExecutor::SerialExecutor()
    : m_worker([this] { run(); })
{
}

SerialExecutor::~SerialExecutor()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_posted.notify_one();
    m_worker.join();
}

void SerialExecutor::post(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_posted.notify_one();
}

void SerialExecutor::postAfter(Duration delay, std::function<void()> job, CancelToken token)
{
    {
        const std::lock_guard lock(m_mutex);
        m_timers.push(Timer { .due = std::chrono::steady_clock::now() + delay,
            .order = m_timerOrder++,
            .job = std::move(job),
            .token = std::move(token) });
    }
    m_posted.notify_one();
}

void SerialExecutor::run() noexcept
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                // Due timers join the queue behind what was posted before they fell due.
                const auto now = std::chrono::steady_clock::now();
                while (!m_timers.empty() && m_timers.top().due <= now) {
                    Timer timer = m_timers.top();
                    m_timers.pop();
                    if (!timer.token.isCancelled())
                        m_jobs.push_back([job = std::move(timer.job), token = timer.token] {
                            if (!token.isCancelled())
                                job();
                        });
                }
                if (!m_jobs.empty() || m_stopping)
                    break;
                if (m_timers.empty()) {
                    m_posted.wait(lock);
                } else {
                    // A copy: wait_until reads the deadline again after waking, by when a
                    // timer posted meanwhile may have moved the queue's storage.
                    const auto due = m_timers.top().due;
                    m_posted.wait_until(lock, due);
                }
            }
            if (m_jobs.empty())
                return; // stopping, and nothing is left to run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace norvail
