#pragma once

#include "app/controllers/async/async.h"
#include "app/controllers/async/timer_queue.h"
#include "core/clock/clock.h"
#include "core/clock/continuous_clock.h"

#include <QObject>
#include <QTimer>

namespace norvail {

// The application's scheduler: deadlines on the boot-time clock, one precise single-shot
// `QTimer` armed for the earliest. `QTimer` does not count while the machine sleeps, so every
// due timer also fires when logind reports the wake-up (PrepareForSleep false, system bus).
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(const ContinuousClock& clock, QObject* parent = nullptr);

    void schedule(Duration delay, QObject* owner, CancelToken token, std::function<void()> fire,
        bool wakeOnCancel = false) override;
    void wakeCancelled() override;

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    void fireDue();
    void rearm();

    const ContinuousClock& m_clock;
    TimerQueue m_queue;
    QTimer m_timer;
};

} // namespace norvail
