/*
 * Runs posted jobs on the main thread: `post` queues each job on the one receiver, and `postAfter`
 * queues a job that, once there, starts a precise single-shot timer owned by that receiver.
 */
#include "app/controllers/async/qt_main_executor.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace norvail {

QtMainExecutor::QtMainExecutor()
    : m_receiver(std::make_unique<QObject>())
{
}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(std::function<void()> job)
{
    QMetaObject::invokeMethod(m_receiver.get(), std::move(job), Qt::QueuedConnection);
}

void QtMainExecutor::postAfter(Duration delay, std::function<void()> job, CancelToken token)
{
    // Rounded up, so a job never runs before its delay has passed.
    const auto wait
        = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, Duration::zero()));
    post([this, wait, job = std::move(job), token = std::move(token)]() mutable {
        // The token is checked before the timer starts and again when it fires, so a cancel before
        // either check stops the job.
        if (token.isCancelled())
            return;
        QTimer::singleShot(wait, Qt::PreciseTimer, m_receiver.get(),
            [job = std::move(job), token = std::move(token)] {
                if (!token.isCancelled())
                    job();
            });
    });
}

} // namespace norvail
