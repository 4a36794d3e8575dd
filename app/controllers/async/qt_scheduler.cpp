/*
 * Schedules main-thread callbacks by deadline on the continuous clock: `schedule` and
 * `wakeCancelled` change the timer queue, then `rearm` points the one precise timer at the
 * earliest live deadline; its timeout and a logind wake-up both fire whatever is due.
 */
#include "app/controllers/async/qt_scheduler.h"

#include <QDBusConnection>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace norvail {

QtScheduler::QtScheduler(const ContinuousClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtScheduler::fireDue);
    // Without a system bus (containers, tests) timers still work while the machine is awake.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(prepareForSleep(bool)));
}

void QtScheduler::schedule(Duration delay, QObject* owner, CancelToken token,
    std::function<void()> fire, bool wakeOnCancel)
{
    // A negative delay counts as zero; deadlines are seconds on the clock, so a 250 ms delay
    // becomes now plus 0.25.
    const double seconds = std::chrono::duration<double>(std::max(delay, Duration::zero())).count();
    m_queue.add(m_clock.now() + seconds, owner, std::move(token), std::move(fire), wakeOnCancel);
    rearm();
}

void QtScheduler::wakeCancelled()
{
    m_queue.fireDue(m_clock.now(), CancelledTimers::wake);
    rearm();
}

void QtScheduler::prepareForSleep(bool sleeping)
{
    // Only the wake-up (false) fires due timers, since the timer did not count during sleep; going
    // to sleep needs nothing.
    if (!sleeping)
        fireDue();
}

void QtScheduler::fireDue()
{
    m_queue.fireDue(m_clock.now());
    rearm();
}

void QtScheduler::rearm()
{
    const std::optional<double> next = m_queue.nextDeadline();
    if (!next) {
        m_timer.stop();
        return;
    }
    const double wait = std::max(0.0, *next - m_clock.now());
    // Round up so that the timer never fires just before the deadline.
    const auto milliseconds = static_cast<int>(std::min(std::ceil(wait * 1000.0), 2.0e9));
    m_timer.start(milliseconds);
}

} // namespace norvail

#include "moc_qt_scheduler.cpp"
