/*
 * A scripted capture adapter built on coroutine streams. Each `start` ends any earlier stream,
 * makes a shared Stream seeded with the events pushed while no run was open, and returns a
 * ScriptedEvents over it. That reader parks its one outstanding `next` on the Stream; `push`,
 * `finish`, `stop` and `invalidate` wake it through the Qt event loop, never inline. A held start
 * parks its coroutine in m_heldStarts until releaseStart.
 */
#include "tests/support/qt/fake_capture_adapter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace norvail::test {

// Queues the resumption on the application object, so it happens on a later event-loop pass; a
// QCoreApplication must exist.
void resumeLater(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// One run's events. The consumer's one outstanding `next` parks here until an event or the end.
struct FakeCaptureAdapter::Stream {
    std::deque<CaptureEvent> events;
    bool ended = false;
    std::coroutine_handle<> waiter;

    // Resumes only when there is something to hand back, an event or the end; the handle is
    // cleared first, so a second wake cannot queue it twice.
    void wake()
    {
        if (waiter && (!events.empty() || ended))
            resumeLater(std::exchange(waiter, {}));
    }
};

namespace {

class ScriptedEvents final : public CaptureEvents {
public:
    explicit ScriptedEvents(std::shared_ptr<FakeCaptureAdapter::Stream> stream)
        : m_stream(std::move(stream))
    {
    }

    // Arrival always suspends; await_suspend stores the handle and then calls wake, so an event
    // that is already queued still resumes the reader, through the event loop.
    QCoro::Task<std::optional<CaptureEvent>> next() override
    {
        struct Arrival {
            FakeCaptureAdapter::Stream& stream;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle)
            {
                stream.waiter = handle;
                stream.wake();
            }
            void await_resume() const noexcept { }
        };
        // The local shared_ptr keeps the Stream alive across the suspension even after the adapter
        // drops m_current.
        const std::shared_ptr<FakeCaptureAdapter::Stream> stream = m_stream;
        Arrival arrival { *stream };
        co_await arrival;
        // A stream that ended with events still queued hands them out first; only an empty queue
        // answers nullopt.
        if (stream->events.empty())
            co_return std::nullopt;
        CaptureEvent event = std::move(stream->events.front());
        stream->events.pop_front();
        co_return event;
    }

private:
    std::shared_ptr<FakeCaptureAdapter::Stream> m_stream;
};

struct Gate {
    std::vector<std::coroutine_handle<>>& parked;
    bool await_ready() const noexcept { return false; }
    // Gate only parks the handle; nothing resumes it except releaseStart.
    void await_suspend(std::coroutine_handle<> handle) { parked.push_back(handle); }
    void await_resume() const noexcept { }
};

} // namespace

FakeCaptureAdapter::FakeCaptureAdapter(const CaptureClock* clock)
    : m_clock(clock)
{
}

FakeCaptureAdapter::~FakeCaptureAdapter() = default;

void FakeCaptureAdapter::push(CaptureEvent event)
{
    if (m_current && !m_current->ended) {
        m_current->events.push_back(std::move(event));
        m_current->wake();
    } else {
        m_script.push_back(std::move(event));
    }
}

void FakeCaptureAdapter::push(std::vector<CaptureEvent> events)
{
    for (CaptureEvent& event : events)
        push(std::move(event));
}

void FakeCaptureAdapter::finish()
{
    endCurrent(false);
}

void FakeCaptureAdapter::releaseStart()
{
    m_holdStart = false;
    // Each held start resumes on a later event-loop pass, in the order it was parked.
    for (std::coroutine_handle<> handle : std::exchange(m_heldStarts, {}))
        resumeLater(handle);
}

std::size_t FakeCaptureAdapter::pending() const
{
    return m_current ? m_current->events.size() : 0;
}

void FakeCaptureAdapter::endCurrent(bool dropPending)
{
    if (!m_current)
        return;
    // With dropPending, unread events are lost; without it, the reader drains them before it sees
    // the end.
    if (dropPending)
        m_current->events.clear();
    m_current->ended = true;
    m_current->wake();
    // The reader still shares the Stream; only the adapter lets go of it.
    m_current.reset();
}

QCoro::Task<std::unique_ptr<CaptureEvents>> FakeCaptureAdapter::start(
    CaptureConfiguration configuration)
{
    m_starts.push_back(configuration);
    if (m_holdStart) {
        Gate gate { m_heldStarts };
        co_await gate;
    }
    // The failure text is used up, so only one start fails; it is checked after the hold, so a
    // held start fails once released.
    if (m_startFailure)
        throw AudioCaptureError::unavailable(*std::exchange(m_startFailure, std::nullopt));
    // A new run discards whatever the previous stream still held.
    endCurrent(true);
    m_current = std::make_shared<Stream>();
    m_current->events.assign(m_script.begin(), m_script.end());
    m_script.clear();
    co_return std::make_unique<ScriptedEvents>(m_current);
}

double FakeCaptureAdapter::stopAcquisition()
{
    ++m_stopAcquisitions;
    // A set cutoff takes precedence over the clock.
    if (m_cutoff)
        return *m_cutoff;
    return m_clock ? m_clock->now() : 0;
}

QCoro::Task<> FakeCaptureAdapter::stop(RunEnding ending)
{
    const bool finalize = ending == RunEnding::finalize;
    m_stops.push_back(finalize);
    // Final lines queue behind the events still pending, and endCurrent(false) keeps them all for
    // the reader; a discard ending drops everything, and the final lines stay for a later
    // finalize.
    if (finalize && m_current) {
        for (CaptureEvent& event : std::exchange(m_finalLines, {}))
            m_current->events.push_back(std::move(event));
    }
    endCurrent(!finalize);
    co_return;
}

void FakeCaptureAdapter::invalidate()
{
    ++m_invalidations;
    endCurrent(true);
}

} // namespace norvail::test
