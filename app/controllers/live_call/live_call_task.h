#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <utility>
#include <vector>

namespace norvail {

// A flow of the live call that other flows cancel or wait for: the capture consumer, an
// off-record pause, the end of a call. Waiting ends when the flow finished or was cancelled (a
// cancelled flow stops touching the call at its next check). Waiters resume through the event
// loop, never inside `finish` or `cancel`. Main thread only; shared by the flow and its waiters.
class CallTask {
public:
    [[nodiscard]] bool cancelled() const noexcept { return m_cancelled; }
    [[nodiscard]] bool finished() const noexcept { return m_finished; }

    void cancel()
    {
        m_cancelled = true;
        wakeWaiters();
    }
    void finish()
    {
        m_finished = true;
        wakeWaiters();
    }

    class Wait {
    public:
        explicit Wait(CallTask& task)
            : m_task(task)
        {
        }
        bool await_ready() const noexcept { return m_task.m_finished || m_task.m_cancelled; }
        void await_suspend(std::coroutine_handle<> handle) { m_task.m_waiters.push_back(handle); }
        void await_resume() const noexcept { }

    private:
        CallTask& m_task;
    };
    // Await a named `Wait` (g++ 12 and temporary awaitables).
    [[nodiscard]] Wait wait() { return Wait(*this); }

private:
    void wakeWaiters()
    {
        for (std::coroutine_handle<> handle : std::exchange(m_waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool m_cancelled = false;
    bool m_finished = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Finishes its task when the flow leaves its scope, however it leaves.
class CallTaskScope {
public:
    explicit CallTaskScope(CallTask& task)
        : m_task(task)
    {
    }
    ~CallTaskScope() { m_task.finish(); }
    CallTaskScope(const CallTaskScope&) = delete;
    CallTaskScope& operator=(const CallTaskScope&) = delete;

private:
    CallTask& m_task;
};

} // namespace norvail
