#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace norvail {

// A cancellation flag shared between the one who may cancel and the work that checks it.
// Copies share the flag; cancelling is final and safe from any thread.
class CancelToken {
public:
    CancelToken()
        : m_cancelled(std::make_shared<std::atomic<bool>>(false))
    {
    }

    void cancel() const noexcept { m_cancelled->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return m_cancelled->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};

// Somewhere to run jobs later: a worker thread, the application's main thread, or a test's
// manual queue. Jobs posted to one executor run one at a time, in posting order; a delayed job
// runs once its delay has passed, unless its token was cancelled first.
class Executor {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Executor() = default;

    // Queues `job` behind every earlier one and returns at once.
    virtual void post(std::function<void()> job) = 0;
    // Queues `job` once `delay` has passed; a token cancelled before then drops it.
    virtual void postAfter(Duration delay, std::function<void()> job, CancelToken token) = 0;
};

} // namespace norvail
