/*
 * Guards exports against evidence that has moved on. check and save compare the open state's id
 * and both revisions with those the draft recorded, and save writes only while they still match.
 * Writes go through writeOrAlert, which does the file work off the main thread and turns a failure
 * into the model's alert through a formatter the caller supplies.
 */
#include "app/model/export_operations.h"

#include "app/model/app_model.h"
#include "app/model/file_work.h"
#include "core/presentation/after_call_rules.h"

#include <QPointer>
#include <optional>
#include <utility>

namespace norvail {

// All three must match. A draft made at accepted 4, working 7 is stale once working becomes 8, and
// also when another opportunity is open or none is.
static bool evidenceUnchanged(const AppModel& model, const ExportDraft& draft)
{
    const std::shared_ptr<const OpportunityState> state = model.state();
    return state && state->id == draft.opportunityID
        && state->acceptedRevision == draft.acceptedRevision
        && state->workingRevision == draft.workingRevision;
}

ExportOperations::ExportCheck ExportOperations::check(
    AppModel& model, const ExportDraft& draft, std::string_view text)
{
    if (!evidenceUnchanged(model, draft)) {
        model.setError(std::string(staleText));
        return ExportCheck::stale;
    }
    if (draft.json) {
        // Only JSON drafts get a content check; the refusal reason is shown after failedPrefix.
        if (const std::optional<std::string> refusal = jsonExportRefusal(text)) {
            model.setError(std::string(failedPrefix) + *refusal);
            return ExportCheck::refused;
        }
    }
    return ExportCheck::ready;
}

// Writes `text` to `file` off the main thread; true once written, else false after the alert
// `alert` makes of the failure's reason.
static QCoro::Task<bool> writeOrAlert(AppModel& model, std::filesystem::path file, std::string text,
    std::string (*alert)(const std::string& reason))
{
    // The model may be destroyed while the write is pending; QPointer turns that into a false
    // result without touching the model.
    const QPointer<AppModel> owner(&model);
    auto writing
        = writeOffMainThread(model, std::move(file), [text = std::move(text)] { return text; });
    const std::optional<std::string> failure = co_await writing;
    if (!owner)
        co_return false;
    if (failure) {
        model.setError(alert(*failure));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> ExportOperations::save(
    AppModel& model, ExportDraft draft, std::string text, std::filesystem::path file)
{
    if (!evidenceUnchanged(model, draft)) {
        model.setError(std::string(changedWhileChoosingText));
        co_return false;
    }
    auto writing = writeOrAlert(model, std::move(file), std::move(text),
        [](const std::string& reason) { return std::string(failedPrefix) + reason; });
    co_return co_await writing;
}

QCoro::Task<bool> ExportOperations::saveConsentLog(
    AppModel& model, std::string text, std::filesystem::path file)
{
    auto writing = writeOrAlert(model, std::move(file), std::move(text),
        [](const std::string&) { return std::string(consentLogFailedText); });
    co_return co_await writing;
}

} // namespace norvail
