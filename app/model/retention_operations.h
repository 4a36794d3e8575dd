#pragma once

#include "app/controllers/file_dialogs.h"
#include "core/record/opportunity_state.h"

#include <filesystem>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string_view>

namespace norvail {

class AppModel;

// The "Retention & recovery" work on the open opportunity: its private backup, reading a backup
// back as a separate copy, forgetting its transcript, and deleting it. File work runs off the main
// thread; each failure is shown in the model's alert.
namespace RetentionOperations {

inline constexpr std::string_view backupFailedPrefix = "Could not save the backup: ";
inline constexpr std::string_view restoreFailedPrefix = "This backup could not be restored: ";
inline constexpr std::string_view notJSONText
    = "the chosen file is not a JSON backup. Choose the .json file that \u201cCreate full local "
      "backup\u2026\u201d saved.";

// Writes a backup of the open opportunity, as it stands when called, to `file`; true once the
// file is written. Nothing happens without an open opportunity; a failure shows
// "Could not save the backup: " and the reason.
[[nodiscard]] QCoro::Task<bool> saveBackup(AppModel& model, std::filesystem::path file);

// Reads the backup the consultant chose and returns it as a copy under new identifiers, for the
// consultant to confirm before `AppModel::restoreCopy` saves it. Nothing for a cancelled choice;
// a refused choice, a file past the backup limit, an unreadable or invalid document and a backup
// of the fictional demo each give nothing after an alert saying what happened and what to do.
[[nodiscard]] QCoro::Task<std::optional<OpportunityState>> readBackupCopy(
    AppModel& model, FileChoice chosen);

// Removes the open opportunity's sources and derived records. A running call is paused first,
// and a call left paused is ended without finalizing: a call whose transcript is gone could never
// resume. Stops when another opportunity is opened meanwhile.
[[nodiscard]] QCoro::Task<> forgetTranscript(AppModel& model);

// Deletes the open opportunity and its local sources, then opens the fictional demo. A running
// call is paused first; nothing is deleted when another opportunity is opened meanwhile, and a
// refused deletion leaves the opportunity open.
[[nodiscard]] QCoro::Task<> deleteOpportunity(AppModel& model);

} // namespace RetentionOperations

} // namespace norvail
