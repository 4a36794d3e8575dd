#pragma once

#include "core/capture/capture_report.h"

#include <filesystem>
#include <string_view>
#include <vector>

// Where capture reports are written and the one writer of them.
namespace norvail {

// `storage` (the application's storage folder) + "diagnostics".
[[nodiscard]] std::filesystem::path captureReportFolder(const std::filesystem::path& storage);

// Writes one report into the report folder under `storage` and returns its path. The folder and
// its missing parents are made 0700; the folder must then be a real folder (not a link) owned by
// this user. The file is written whole or not at all, mode 0600. `savedAt` names the file and
// fills `savedAt`, so both read the same clock reading. Throws `std::exception` on any failure.
std::filesystem::path writeCaptureReport(const std::filesystem::path& storage,
    const CaptureDiagnosticsSnapshot& snapshot, std::string_view sessionID,
    const std::vector<TimingSample>& samples, Date savedAt);

} // namespace norvail
