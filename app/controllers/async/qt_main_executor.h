#pragma once

#include "core/concurrency/executor.h"

#include <memory>

class QObject;

namespace norvail {

// The Qt main thread as an `Executor`: jobs posted from any thread run on the main thread's
// event loop in posting order; a delayed job waits on a precise single-shot timer started there.
// Jobs still queued when the executor is destroyed are dropped; nobody may post after that.
// Made on the main thread.
class QtMainExecutor final : public Executor {
public:
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(std::function<void()> job) override;
    void postAfter(Duration delay, std::function<void()> job, CancelToken token) override;

private:
    // The receiver of every queued job and the context of every timer: deleting it drops both.
    std::unique_ptr<QObject> m_receiver;
};

} // namespace norvail
