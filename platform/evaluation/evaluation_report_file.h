#pragma once

#include "core/evaluation/evaluation_report.h"

#include <filesystem>
#include <string_view>

namespace norvail::EvaluationReportFile {

// The reports' folder name inside the storage folder.
inline constexpr std::string_view folderName = "evaluations";

// Writes `report` as "<storage folder>/evaluations/<fileName>" and returns the file's path. The
// folder is created 0700 when missing; an existing one must be a real folder (not a link) of
// our own user. The file is written atomically and is 0600 from its creation; a file of the
// same name is replaced. Throws `FileError` when the folder is unusable or the write fails, and
// `JSONError` for a report holding a number that is not finite (nothing is written then).
std::filesystem::path save(const std::filesystem::path& storageFolder,
    const EvaluationReport& report, std::string_view fileName);

} // namespace norvail::EvaluationReportFile
