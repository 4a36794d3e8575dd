#include "app/model/retention_operations.h"

#include "app/controllers/async/async.h"
#include "app/model/app_model.h"
#include "app/model/failure_text.h"
#include "app/model/file_work.h"
#include "core/clock/clock.h"
#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/storage/backup_archive.h"
#include "platform/files/atomic_file.h"

#include <QPointer>
#include <exception>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace norvail {

namespace {

// What reading a backup gave: the copy, or the alert to show.
struct BackupReading {
    std::optional<OpportunityState> copy;
    std::string failure;
};

} // namespace

// What happened to a backup that could not be read back, and what to do about it, as the
// sentence after "This backup could not be restored: ".
static std::string restoreRefusalText(const std::exception_ptr& error)
{
    constexpr std::string_view chooseBackup
        = "Choose the file that \u201cCreate full local backup\u2026\u201d saved.";
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& refusal) {
        switch (refusal.kind()) {
        case EngineError::Kind::invalidImport:
            return fmt::format("the file is larger than any Norvail backup (64 MB), so it was not "
                               "read. {}",
                chooseBackup);
        case EngineError::Kind::unsupportedSchema:
            return "it was made by another version of Norvail, or it is not a backup of an "
                   "opportunity. Restore it with the version that made it, or choose another "
                   "backup.";
        case EngineError::Kind::invalidSource:
        case EngineError::Kind::staleProposal:
        case EngineError::Kind::unauthorized:
        case EngineError::Kind::staleSelection:
        case EngineError::Kind::stageUnsupported:
        case EngineError::Kind::conflictRequiresReview:
        case EngineError::Kind::deleted:
            return fmt::format("the record in it does not hold together. {}", chooseBackup);
        }
        std::unreachable();
    } catch (const JSONError&) {
        return fmt::format("the file is not a complete Norvail backup: it may be damaged, cut "
                           "short or another kind of JSON file. {}",
            chooseBackup);
    } catch (const FileError& failure) {
        switch (failure.kind()) {
        case FileError::Kind::tooLarge:
            return restoreRefusalText(
                std::make_exception_ptr(EngineError(EngineError::Kind::invalidImport)));
        case FileError::Kind::notFound:
            return "the file is no longer where it was chosen. Choose it again.";
        case FileError::Kind::notRegularFile:
            return fmt::format("what was chosen is not a plain file. {}", chooseBackup);
        case FileError::Kind::io:
            return fmt::format("the file could not be read. {} Check that you may read it, "
                               "then try again.",
                describeFailure(error));
        }
        std::unreachable();
    } catch (...) {
        return fmt::format("Norvail could not read it ({}). Try again, or choose another backup.",
            describeFailure(error));
    }
}

static BackupReading readBackupFile(const std::filesystem::path& file)
{
    try {
        // Regular files only, and nothing past the limit is read.
        const std::string bytes = readFileBounded(file, BackupArchive::maximumBytes);
        RandomIdentifierSource ids;
        return { BackupArchive::restoreCopy(bytes, ids), {} };
    } catch (...) {
        return { std::nullopt,
            fmt::format("{}{}", RetentionOperations::restoreFailedPrefix,
                restoreRefusalText(std::current_exception())) };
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
