/*
 * Drives a TimerQueue with a virtual time in seconds that moves only when advance() is called, and
 * moves the followed fake clocks by each step.
 */
#include "tests/support/qt/fake_scheduler.h"

#include <algorithm>

namespace norvail::test {

void FakeScheduler::schedule(Duration delay, QObject* owner, CancelToken token,
    std::function<void()> fire, bool wakeOnCancel)
{
    // Negative delays count as zero; the deadline is the current virtual time plus the delay in
    // seconds.
    const double seconds = std::chrono::duration<double>(std::max(delay, Duration::zero())).count();
    m_queue.add(m_now + seconds, owner, std::move(token), std::move(fire), wakeOnCancel);
}

void FakeScheduler::wakeCancelled()
{
    m_queue.fireDue(m_now, CancelledTimers::wake);
}

void FakeScheduler::moveTo(double time)
{
    // Clocks move by the difference, so they keep their own starting values.
    const double step = time - m_now;
    m_now = time;
    for (FakeWallClock* clock : m_wallClocks)
        clock->advance(step);
    for (FakeCaptureClock* clock : m_captureClocks)
        clock->advance(step);
}

int FakeScheduler::advance(double seconds)
{
    const double end = m_now + seconds;
    int fired = 0;
    // Fires in deadline order up to `end`: from 0, advance(5) with timers at 1 and 3 moves to 1,
    // fires, moves to 3, fires, ends at 5 and returns 2. Timers that callbacks add inside the
    // window fire in the same call.
    while (true) {
        const std::optional<double> next = m_queue.nextDeadline();
        if (!next || *next > end)
            break;
        // std::max keeps time from stepping backwards if a deadline lies before the current time.
        moveTo(std::max(*next, m_now));
        fired += m_queue.fireDue(m_now);
    }
    moveTo(end);
    return fired;
}

} // namespace norvail::test
