/*
 * Validates one scenario file in two stages: `decode` refuses text over the byte limit, then
 * parses it strictly, then `check` enforces the limits on turn count, turn length and turn ids.
 * `scenarioFileNames` keeps only scenario names from a listing and sorts them by their bytes, so
 * the order is the same on every run.
 */
#include "core/evaluation/evaluation_scenario.h"

#include "core/evaluation/evaluation_scenario_json.h"
#include "core/record/engine_error.h"
#include "core/text/text.h"

#include <algorithm>
#include <set>

namespace norvail {

Language EvaluationScenario::coachingLanguage() const noexcept
{
    // The comparison is exact and case-sensitive, so "ES" or "es-MX" select English.
    return language == "es" ? Language::spanish : Language::english;
}

bool EvaluationScenarioFiles::isScenarioFileName(std::string_view name) noexcept
{
    static constexpr std::string_view extension = ".json";
    // The strict `>` needs at least one byte before ".json": "a.json" has 6 bytes against 5 and
    // passes, while ".json" has 5 against 5 and fails.
    return name.size() > extension.size() && name.ends_with(extension);
}

std::vector<std::string> EvaluationScenarioFiles::scenarioFileNames(std::vector<std::string> names)
{
    // `names` is a by-value copy, so filtering and sorting never touch the caller's vector.
    std::erase_if(names, [](const std::string& name) { return !isScenarioFileName(name); });
    // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
    std::ranges::stable_sort(names);
    return names;
}

void EvaluationScenarioFiles::check(const EvaluationScenario& scenario)
{
    const std::size_t count = scenario.turns.size();
    // The bounds are inclusive, so 1 turn and 64 turns are both accepted.
    if (count < EvaluationScenario::minTurns || count > EvaluationScenario::maxTurns)
        throw EngineError(EngineError::Kind::invalidImport);
    // The views point into the turn ids of `scenario`, which outlive this set.
    std::set<std::string_view> ids;
    for (const EvaluationScenario::Turn& turn : scenario.turns) {
        // Length is measured with `graphemeCount` rather than `size()`, so a multi-byte character
        // counts once against the limit.
        const std::size_t characters = graphemeCount(turn.text);
        if (characters == 0 || characters > EvaluationScenario::maxTurnCharacters)
            throw EngineError(EngineError::Kind::invalidImport);
        // Two turns with one id would become two sources with one id.
        if (!ids.insert(turn.id).second)
            throw EngineError(EngineError::Kind::invalidImport);
    }
}

EvaluationScenario EvaluationScenarioFiles::decode(std::string_view text)
{
    // A file one byte over the limit is refused here, before the JSON parser sees any of it.
    if (text.size() > EvaluationScenario::maxFileBytes)
        throw EngineError(EngineError::Kind::invalidImport);
    EvaluationScenario scenario = decodeJSONText<EvaluationScenario>(text);
    // The limits are checked only after decoding, so a malformed file raises `JSONError` before
    // any turn-limit error.
    check(scenario);
    return scenario;
}

} // namespace norvail
