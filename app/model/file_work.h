#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace norvail {

class AppModel;

// Writes what `contents` returns atomically to `file`, both on a file executor of `model`, so the
// main thread never waits for the disk; nothing once written, else the failure's reason.
// `contents` runs on the worker and may only read values it owns. The flow resumes only while
// `model` exists.
[[nodiscard]] QCoro::Task<std::optional<std::string>> writeOffMainThread(
    AppModel& model, std::filesystem::path file, std::function<std::string()> contents);

} // namespace norvail
