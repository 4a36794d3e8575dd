#pragma once

#include "app/model/export_draft.h"

#include <filesystem>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>

namespace norvail {

class AppModel;

// Saving a reviewed export and the consent log to files the consultant chose. The writes run off
// the main thread; each failure is shown in the model's alert.
namespace ExportOperations {

inline constexpr std::string_view staleText
    = "The evidence changed after this preview. Prepare a fresh export and review the changes.";
inline constexpr std::string_view changedWhileChoosingText
    = "Evidence changed while choosing a destination. Reopen the export preview.";
inline constexpr std::string_view failedPrefix = "Could not save this export: ";
inline constexpr std::string_view consentLogFailedText
    = "The consent log could not be exported. Nothing was changed.";

// Whether `text`, edited from `draft`, may be offered a destination.
enum class ExportCheck {
    ready,
    // The evidence changed since the draft was prepared; the review is over.
    stale,
    // The text is refused as it stands (a JSON export that is not an object or an array).
    refused,
};

// Checks `text` before a destination is asked; a stale draft and a refused text are shown in
// the alert.
[[nodiscard]] ExportCheck check(AppModel& model, const ExportDraft& draft, std::string_view text);

// Writes `text` to `file` while the open opportunity's evidence is still the one `draft` was
// prepared from; true once written. Evidence changed meanwhile writes nothing and shows
// "Evidence changed while choosing a destination. …"; a failed write shows
// "Could not save this export: " and the reason.
[[nodiscard]] QCoro::Task<bool> save(
    AppModel& model, ExportDraft draft, std::string text, std::filesystem::path file);

// Writes the consent log's CSV `text`, fixed before the destination was asked, to `file`; true
// once written, else false after "The consent log could not be exported. …".
[[nodiscard]] QCoro::Task<bool> saveConsentLog(
    AppModel& model, std::string text, std::filesystem::path file);

} // namespace ExportOperations

} // namespace norvail
