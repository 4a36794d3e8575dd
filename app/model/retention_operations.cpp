#include "app/model/retention_operations.h"

#include "app/controllers/async/async.h"
#include "app/model/app_model.h"
#include "app/model/file_work.h"
#include "core/clock/clock.h"
#include "core/record/engine_error.h"
#include "core/storage/backup_archive.h"
#include "platform/files/atomic_file.h"

#include <QPointer>
#include <exception>
#include <fmt/format.h>
#include <memory>
#include <string>

namespace norvail {

namespace {

// What reading a backup gave: the copy, or the alert to show.
struct BackupReading {
    std::optional<OpportunityState> copy;
    std::string failure;
};

} // namespace

static BackupReading readBackupFile(const std::filesystem::path& file)
{
    try {
        // Regular files only, and nothing past the limit is read.
        const std::string bytes = readFileBounded(file, BackupArchive::maximumBytes);
        RandomIdentifierSource ids;
        return { BackupArchive::restoreCopy(bytes, ids), {} };
    } catch (const FileError& failure) {
        if (failure.kind() == FileError::Kind::tooLarge)
            return { std::nullopt,
                fmt::format("{}{}", RetentionOperations::restoreFailedPrefix,
                    EngineError(EngineError::Kind::invalidImport).what()) };
        return { std::nullopt,
            fmt::format("{}{}", RetentionOperations::restoreFailedPrefix, failure.what()) };
    } catch (const std::exception& failure) {
        return { std::nullopt,
            fmt::format("{}{}", RetentionOperations::restoreFailedPrefix, failure.what()) };
    }
}

QCoro::Task<bool> RetentionOperations::saveBackup(AppModel& model, std::filesystem::path file)
{
    // The record may have closed while the dialog was open.
    const std::shared_ptr<const OpportunityState> state = model.state();
    if (!state)
        co_return false;
    const QPointer<AppModel> owner(&model);
    // A published state is never changed, so the worker encodes it as well as writing it.
    auto writing = writeOffMainThread(
        model, std::move(file), [state] { return BackupArchive::encode(*state); });
    const std::optional<std::string> failure = co_await writing;
    if (!owner)
        co_return false;
    if (!failure)
        co_return true;
    model.setError(fmt::format("{}{}", backupFailedPrefix, *failure));
    co_return false;
}

QCoro::Task<std::optional<OpportunityState>> RetentionOperations::readBackupCopy(
    AppModel& model, FileChoice chosen)
{
    if (chosen.refused) {
        model.setError(fmt::format("{}{}", restoreFailedPrefix, notJSONText));
        co_return std::nullopt;
    }
    if (!chosen.path)
        co_return std::nullopt;
    const QPointer<AppModel> owner(&model);
    const std::shared_ptr<Executor> worker = model.makeFileExecutor();
    auto reading
        = onExecutor(*worker, &model, [file = *chosen.path] { return readBackupFile(file); });
    BackupReading read = co_await reading;
    if (!owner)
        co_return std::nullopt;
    if (!read.copy) {
        model.setError(std::move(read.failure));
        co_return std::nullopt;
    }
    // A copy of the fictional demo could only be saved where no list shows it: refused before
    // anything is asked or saved.
    if (read.copy->isDemo) {
        model.setError(std::string(AppModel::demoBackupText));
        co_return std::nullopt;
    }
    co_return std::move(read.copy);
}

// Pauses a running call of the open opportunity; true when that opportunity is still the open
// one afterwards.
static QCoro::Task<bool> pausedStillOpen(AppModel& model)
{
    const QPointer<AppModel> owner(&model);
    const std::uint64_t opening = model.workspaceGeneration();
    auto pausing = model.pause();
    co_await pausing;
    co_return owner && owner->workspaceGeneration() == opening;
}

QCoro::Task<> RetentionOperations::forgetTranscript(AppModel& model)
{
    const std::uint64_t opening = model.workspaceGeneration();
    auto pausing = pausedStillOpen(model);
    if (!co_await pausing)
        co_return;
    // A call paused off the record is ended too (ended while paused, nothing is finalized or
    // sent).
    if (model.live().engaged()) {
        auto ending = model.end();
        co_await ending;
        if (model.workspaceGeneration() != opening)
            co_return;
    }
    auto sending = model.send(commands::ForgetTranscript {});
    co_await sending;
}

QCoro::Task<> RetentionOperations::deleteOpportunity(AppModel& model)
{
    auto pausing = pausedStillOpen(model);
    if (!co_await pausing)
        co_return;
    auto sending = model.send(commands::Delete {});
    if (!co_await sending)
        co_return;
    auto demo = model.switchToDemo();
    co_await demo;
}

} // namespace norvail
