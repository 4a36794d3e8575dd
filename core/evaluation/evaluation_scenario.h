#pragma once

#include "core/record/discovery_record.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// A scripted, fictional discovery call read from one JSON file: the company, the turns in call
// order and, optionally, what a good record draft of the call contains. Read-only: decoded and
// checked, never written back.
struct EvaluationScenario {
    struct Turn {
        // What the author expects the coaching to recognise at this turn; carried, never read.
        struct Expect {
            std::vector<std::string> coveredCheckpoints;
            std::vector<std::string> disputed;
            bool listenIsBest = false;

            friend bool operator==(const Expect&, const Expect&) = default;
        };

        std::string id;
        // Exactly "microphone" is the consultant; anything else is the lead's side.
        std::string channel;
        std::string text;
        // A lull follows this turn; the run sends its requests then.
        bool lullAfter = false;
        Expect expect;

        [[nodiscard]] bool isConsultant() const noexcept { return channel == "microphone"; }

        friend bool operator==(const Turn&, const Turn&) = default;
    };

    struct ExpectedRecord {
        struct Person {
            std::string name;
            std::string role;

            friend bool operator==(const Person&, const Person&) = default;
        };
        struct Step {
            std::string purpose;
            Agreement agreement = Agreement::proposed;

            friend bool operator==(const Step&, const Step&) = default;
        };

        std::vector<Person> people;
        std::optional<std::string> outcomeOwner;
        std::optional<Step> nextStep;
        std::optional<std::string> successCriteria;
        std::vector<std::string> mustNotClaim;

        friend bool operator==(const ExpectedRecord&, const ExpectedRecord&) = default;
    };

    static constexpr std::size_t minTurns = 1;
    static constexpr std::size_t maxTurns = 64;
    static constexpr std::size_t maxTurnCharacters = 4'000;
    // Larger scenario files are refused before they are parsed.
    static constexpr std::size_t maxFileBytes = 262'144;

    std::string id;
    std::string set;
    std::string language;
    std::string theme;
    std::string company;
    std::vector<Turn> turns;
    std::optional<ExpectedRecord> expectedRecord;
    std::optional<bool> speakersDeclared;

    // Exactly "es" coaches in Spanish; every other value means English.
    [[nodiscard]] Language coachingLanguage() const noexcept;
    // "speakersDeclared" true; false and absent both mean not declared.
    [[nodiscard]] bool declaresSpeakers() const noexcept
    {
        return speakersDeclared.value_or(false);
    }

    friend bool operator==(const EvaluationScenario&, const EvaluationScenario&) = default;
};

namespace EvaluationScenarioFiles {

// A scenario file's name: it ends in ".json" (case-sensitive) with at least one byte before the
// dot, so ".draft.json" is one and ".json", "a.JSON" and "a.json.bak" are not.
[[nodiscard]] bool isScenarioFileName(std::string_view name) noexcept;

// The scenario file names among `names`, sorted by their bytes (scalar order for UTF-8).
[[nodiscard]] std::vector<std::string> scenarioFileNames(std::vector<std::string> names);

// One scenario file's text, decoded strictly and checked: more than 262,144 bytes, no turn or
// more than 64, a turn text of no character or over 4,000, or two turns with one id throw
// `EngineError` `invalidImport` (the size before any parsing); malformed JSON, a missing, null
// or wrongly typed required key or an unknown agreement throw `JSONError`.
[[nodiscard]] EvaluationScenario decode(std::string_view text);

// Throws `EngineError` `invalidImport` unless the turns are within their limits and their ids
// are unique.
void check(const EvaluationScenario& scenario);

} // namespace EvaluationScenarioFiles

} // namespace norvail
