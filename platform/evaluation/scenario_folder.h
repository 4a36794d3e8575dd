#pragma once

#include "core/evaluation/evaluation_scenario.h"

#include <filesystem>
#include <vector>

namespace norvail::ScenarioFolder {

// Every scenario of `folder`, all or nothing, in file-name order: the direct entries whose name
// ends in ".json" (hidden ones included, whatever their type), each read as a regular file of
// at most 262,144 bytes without ever blocking, decoded and checked. Throws the listing's
// `std::filesystem::filesystem_error`; `FileError` for an entry that cannot be read (a folder,
// FIFO or device among them); `EngineError` `invalidImport` for a file that is too large or
// whose turns are out of bounds; `JSONError` for a file that does not decode. An empty result
// means the folder holds no scenario file.
[[nodiscard]] std::vector<EvaluationScenario> load(const std::filesystem::path& folder);

} // namespace norvail::ScenarioFolder
