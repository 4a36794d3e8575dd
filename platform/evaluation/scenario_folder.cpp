/*
 * Loads all scenario files of a folder. The names are listed, filtered and ordered, and then each
 * file is read with a size bound and decoded. Any failure throws, so no partial list is returned.
 */
#include "platform/evaluation/scenario_folder.h"

#include "core/record/engine_error.h"
#include "platform/files/atomic_file.h"

#include <string>

namespace norvail {

std::vector<EvaluationScenario> ScenarioFolder::load(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry :
        std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());

    std::vector<EvaluationScenario> scenarios;
    // scenarioFileNames chooses which entries count as scenarios and their order.
    for (const std::string& name : EvaluationScenarioFiles::scenarioFileNames(std::move(names))) {
        std::string text;
        try {
            text = readFileBounded(folder / name, EvaluationScenario::maxFileBytes);
        } catch (const FileError& error) {
            // Only an oversized file becomes invalidImport. Every other FileError passes up
            // unchanged.
            if (error.kind() == FileError::Kind::tooLarge)
                throw EngineError(EngineError::Kind::invalidImport);
            throw;
        }
        scenarios.push_back(EvaluationScenarioFiles::decode(text));
    }
    return scenarios;
}

} // namespace norvail
