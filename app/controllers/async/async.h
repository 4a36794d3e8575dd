#pragma once

#include "core/concurrency/executor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The kit every asynchronous flow of the model and the controllers uses: worker hops that come
// back on the main thread, cancellable waits, and one way to start a flow that nobody awaits.
namespace norvail {

// Thrown by a cancellation check once its token was cancelled; ends the flow quietly.
class Cancelled final : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Throws `Cancelled` when `token` was cancelled.
inline void checkCancelled(const CancelToken& token)
{
    if (token.isCancelled())
        throw Cancelled();
}

// Sets `field` to `value`; true when that changed it, so the owner notifies only on a change.
template <typename T> bool assignChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// Gives `Owner`, a QObject whose `changed()` signal announces a change of any of its observable
// values, the setter that emits it only when the value differs.
template <typename Owner> class AssignsChanged {
protected:
    template <typename T> void assign(T& field, T value)
    {
        if (assignChanged(field, std::move(value)))
            Q_EMIT static_cast<Owner*>(this)->changed();
    }
};

namespace async_detail {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};
template <> struct Outcome<void> {
    std::exception_ptr error;
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

// Resumes `handle` on the main thread by a queued call, unless `context` is gone by then. All
// calls go to one receiver, so answers posted from one thread arrive in posting order.
inline void resumeOnMain(QPointer<QObject> context, std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, handle] {
            if (context)
                handle.resume();
        },
        Qt::QueuedConnection);
}

template <typename Fn> class ExecutorAwaitable {
public:
    using Result = std::invoke_result_t<Fn&>;

    ExecutorAwaitable(Executor& executor, QObject* context, Fn fn)
        : m_executor(executor)
        , m_context(context)
        , m_fn(std::move(fn))
        , m_outcome(std::make_shared<Outcome<Result>>())
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_executor.post(
            [fn = std::move(m_fn), outcome = m_outcome, context = m_context, handle]() mutable {
                try {
                    if constexpr (std::is_void_v<Result>)
                        fn();
                    else
                        outcome->value.emplace(fn());
                } catch (...) {
                    outcome->error = std::current_exception();
                }
                resumeOnMain(context, handle);
            });
    }
    Result await_resume() { return m_outcome->take(); }

private:
    Executor& m_executor;
    QPointer<QObject> m_context;
    Fn m_fn;
    std::shared_ptr<Outcome<Result>> m_outcome;
};

} // namespace async_detail

// Runs `fn` on `executor` and resumes the awaiting flow on the main thread with its result (or
// its exception). When `context` is gone before the answer arrives, the flow is not resumed.
// Await a named awaitable (`auto loading = onExecutor(…); co_await loading;`): g++ 12 may
// destroy a temporary awaitable's captures twice.
template <typename Fn> auto onExecutor(Executor& executor, QObject* context, Fn fn)
{
    return async_detail::ExecutorAwaitable<Fn>(executor, context, std::move(fn));
}

namespace async_detail {

template <typename T, typename Start> class CallbackAwaitable {
public:
    CallbackAwaitable(QObject* context, Start start)
        : m_context(context)
        , m_start(std::move(start))
        , m_value(std::make_shared<std::optional<T>>())
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_start([value = m_value, context = m_context, handle](T result) {
            value->emplace(std::move(result));
            resumeOnMain(context, handle);
        });
    }
    T await_resume() { return std::move(**m_value); }

private:
    QPointer<QObject> m_context;
    Start m_start;
    std::shared_ptr<std::optional<T>> m_value;
};

} // namespace async_detail

// Hands `start` a callback that may be called once from any thread; the awaiting flow resumes
// on the main thread with the value it was given (unless `context` is gone by then).
template <typename T, typename Start> auto awaitCallback(QObject* context, Start start)
{
    return async_detail::CallbackAwaitable<T, Start>(context, std::move(start));
}

// A pending single-shot wait of a `Scheduler`. Dropping or reassigning the handle cancels it.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(CancelToken token)
        : m_token(std::move(token))
        , m_armed(true)
    {
    }
    TimerHandle(TimerHandle&& other) noexcept
        : m_token(other.m_token)
        , m_armed(std::exchange(other.m_armed, false))
    {
    }
    TimerHandle& operator=(TimerHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_token = other.m_token;
            m_armed = std::exchange(other.m_armed, false);
        }
        return *this;
    }
    ~TimerHandle() { cancel(); }

    void cancel()
    {
        if (m_armed)
            m_token.cancel();
        m_armed = false;
    }
    [[nodiscard]] bool active() const noexcept { return m_armed && !m_token.isCancelled(); }

private:
    CancelToken m_token;
    bool m_armed = false;
};

// Main-thread timers. A timer fires once, after its delay, unless its token was cancelled or its
// owner is gone.
class Scheduler {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Scheduler() = default;

    // Runs `fire` on the main thread once `delay` has passed, unless `owner` was destroyed or
    // `token` cancelled first. With `wakeOnCancel`, a cancelled token still runs `fire` (at the
    // deadline, or at once on `wakeCancelled`) so that a waiting flow can end.
    virtual void schedule(Duration delay, QObject* owner, CancelToken token,
        std::function<void()> fire, bool wakeOnCancel = false)
        = 0;
    // Runs at once the waits whose token was cancelled and that asked to be woken, and drops the
    // other cancelled ones.
    virtual void wakeCancelled() = 0;

    // A wait that only triggers work: the handle cancels it.
    TimerHandle start(Duration delay, QObject* owner, std::function<void()> fire)
    {
        CancelToken token;
        schedule(delay, owner, token, std::move(fire));
        return TimerHandle(token);
    }
};

namespace async_detail {

class SleepAwaitable {
public:
    SleepAwaitable(Scheduler& scheduler, Scheduler::Duration delay, CancelToken token)
        : m_scheduler(scheduler)
        , m_delay(delay)
        , m_token(std::move(token))
    {
    }
    bool await_ready() const noexcept { return m_token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The scheduler calls back on the main thread; resuming through the event loop keeps
        // the flow off the scheduler's own stack.
        m_scheduler.schedule(
            m_delay, nullptr, m_token,
            [handle] {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle] { handle.resume(); },
                    Qt::QueuedConnection);
            },
            true);
    }
    bool await_resume() const noexcept { return !m_token.isCancelled(); }

private:
    Scheduler& m_scheduler;
    Scheduler::Duration m_delay;
    CancelToken m_token;
};

} // namespace async_detail

// Waits `delay` inside a flow: true when it ran to its end, false when `token` was cancelled
// (the scheduler ends cancelled waits early through `wakeCancelled`). Never throws.
inline async_detail::SleepAwaitable sleep(
    Scheduler& scheduler, Scheduler::Duration delay, CancelToken token)
{
    return async_detail::SleepAwaitable(scheduler, delay, std::move(token));
}

// Starts a flow nobody awaits. `Cancelled` ends it quietly; any other escaping exception is a
// fault of ours and ends the process with its description.
void launch(QCoro::Task<> task);

} // namespace norvail
