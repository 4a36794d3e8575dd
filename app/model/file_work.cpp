/*
 * Runs an atomic file write on an executor the model provides and reports the outcome back as an
 * optional failure text.
 */
#include "app/model/file_work.h"

#include "app/controllers/async/async.h"
#include "app/model/app_model.h"
#include "platform/files/atomic_file.h"

#include <exception>
#include <memory>
#include <utility>

namespace norvail {

QCoro::Task<std::optional<std::string>> writeOffMainThread(
    AppModel& model, std::filesystem::path file, std::function<std::string()> contents)
{
    const std::shared_ptr<Executor> worker = model.makeFileExecutor();
    // Exceptions from contents() or from the write are caught on the worker and returned as their
    // what() text, so none crosses back to the awaiting coroutine.
    auto writing = onExecutor(*worker, &model,
        [file = std::move(file), contents = std::move(contents)]() -> std::optional<std::string> {
            try {
                writeFileAtomically(file, contents());
                return std::nullopt;
            } catch (const std::exception& failure) {
                return std::string(failure.what());
            }
        });
    co_return co_await writing;
}

} // namespace norvail
