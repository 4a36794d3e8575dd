#include "app/controllers/async/async.h"

#include <cstdio>
#include <cstdlib>

namespace norvail {

namespace {

QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const Cancelled&) {
        // A cancelled flow ends quietly.
    } catch (const std::exception& error) {
        qFatal("Norvail: an unexpected error escaped a flow: %s", error.what());
    } catch (...) {
        qFatal("Norvail: an unexpected error escaped a flow");
    }
}

} // namespace

void launch(QCoro::Task<> task)
{
    // The wrapper runs on by itself once its task object is dropped.
    [[maybe_unused]] QCoro::Task<> running = guarded(std::move(task));
}

} // namespace norvail
