/*
 * Checks how scenario files are found and decoded into EvaluationScenario values: which directory
 * names count, which keys are strict or optional, and which limits turn a well-formed document
 * into an error. Small builders produce a minimal valid document that each test changes one key at
 * a time. decode serialises that document with writeJSON, so every case goes through the same text
 * entry point that enforces the size limit. Shape and type failures surface as JSONError, while
 * limit breaches surface as EngineError of kind invalidImport. The last test covers how the
 * language string maps to a coaching language.
 */
#include "core/evaluation/evaluation_scenario.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "tests/support/expect_error.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvail {
namespace {

// Builds one valid turn that carries every key the decoder insists on, with an expect object of
// empty lists; channel meeting makes it a non-consultant turn unless a test overrides it.
Json turnJSON(std::string id, std::string text = "We file every claim by hand.")
{
    return { { "id", std::move(id) }, { "channel", "meeting" }, { "text", std::move(text) },
        { "lullAfter", false },
        { "expect",
            { { "coveredCheckpoints", Json::array() }, { "disputed", Json::array() },
                { "listenIsBest", false } } } };
}

Json turnsJSON(std::size_t count)
{
    Json turns = Json::array();
    // Ids run from t1 to t<count>, so they are unique; a count of zero leaves an empty array,
    // which decoding refuses.
    for (std::size_t i = 1; i <= count; ++i)
        turns.push_back(turnJSON(fmt::format("t{}", i)));
    return turns;
}

// Uses two turns by default; passing turns lets tests probe the turn-count limits without
// rebuilding the other keys.
Json scenarioJSON(Json turns = turnsJSON(2))
{
    return { { "id", "claims" }, { "set", "dev" }, { "language", "en" },
        { "theme", "Claims intake" }, { "company", "Larkspur Mutual" },
        { "turns", std::move(turns) } };
}

// Round-trips through text, so decoding sees the same string input as a scenario file and its size
// check applies.
EvaluationScenario decode(const Json& document)
{
    return EvaluationScenarioFiles::decode(writeJSON(document));
}

TEST(EvaluationScenarioFiles, NamesEndingInJsonAreKeptAndSortedByBytes)
{
    // Only names ending in lowercase .json with something before the suffix are kept, so
    // readme.JSON, a.json.bak and a bare .json drop out while .draft.json stays. Byte order puts
    // the dot before capitals, capitals before lowercase, and the multi-byte Ä last.
    const std::vector<std::string> names = { "b.json", "a.json", "A.json", "readme.JSON",
        "a.json.bak", ".draft.json", "notes.txt", ".json", "Ä.json" };
    EXPECT_EQ(EvaluationScenarioFiles::scenarioFileNames(names),
        (std::vector<std::string> { ".draft.json", "A.json", "a.json", "b.json", "Ä.json" }));
    EXPECT_TRUE(EvaluationScenarioFiles::scenarioFileNames({ "x.txt" }).empty());
}

TEST(EvaluationScenarioFiles, DecodesEveryFieldAndIgnoresUnknownKeys)
{
    Json document = scenarioJSON();
    // Unknown keys, here at the top level and below inside expect, are ignored rather than
    // rejected.
    document["notes"] = "ignored";
    document["turns"][0]["channel"] = "microphone";
    document["turns"][0]["lullAfter"] = true;
    // Checkpoint names are kept verbatim and in order; the decoder does not check them against a
    // list.
    document["turns"][0]["expect"]["coveredCheckpoints"] = { "pain", "anything" };
    document["turns"][0]["expect"]["extra"] = 1;
    document["speakersDeclared"] = true;
    // A null successCriteria reads as nullopt, and the agreement text agreed maps onto
    // Agreement::agreed.
    document["expectedRecord"]
        = { { "people", { { { "name", "Priya" }, { "role", "Reviewer" } } } },
              { "outcomeOwner", "Tomas" },
              { "nextStep", { { "purpose", "Pilot" }, { "agreement", "agreed" } } },
              { "successCriteria", nullptr }, { "mustNotClaim", { "SOC 2" } }, { "notes", "x" } };
    const EvaluationScenario scenario = decode(document);
    EXPECT_EQ(scenario.id, "claims");
    EXPECT_EQ(scenario.company, "Larkspur Mutual");
    ASSERT_EQ(scenario.turns.size(), 2U);
    EXPECT_TRUE(scenario.turns[0].isConsultant());
    EXPECT_TRUE(scenario.turns[0].lullAfter);
    EXPECT_EQ(scenario.turns[0].expect.coveredCheckpoints,
        (std::vector<std::string> { "pain", "anything" }));
    EXPECT_FALSE(scenario.turns[1].isConsultant());
    EXPECT_TRUE(scenario.declaresSpeakers());
    ASSERT_TRUE(scenario.expectedRecord);
    EXPECT_EQ(scenario.expectedRecord->people.at(0).name, "Priya");
    EXPECT_EQ(scenario.expectedRecord->outcomeOwner, "Tomas");
    EXPECT_EQ(scenario.expectedRecord->nextStep->agreement, Agreement::agreed);
    EXPECT_EQ(scenario.expectedRecord->successCriteria, std::nullopt);
    EXPECT_EQ(scenario.expectedRecord->mustNotClaim, std::vector<std::string> { "SOC 2" });
}

TEST(EvaluationScenarioFiles, OptionalKeysMissingOrNullReadAsAbsent)
{
    Json null = scenarioJSON();
    null["expectedRecord"] = nullptr;
    null["speakersDeclared"] = nullptr;
    // An absent key and an explicit null must both leave expectedRecord and speakersDeclared
    // empty.
    for (const Json& document : { scenarioJSON(), null }) {
        const EvaluationScenario scenario = decode(document);
        EXPECT_FALSE(scenario.expectedRecord);
        EXPECT_FALSE(scenario.speakersDeclared);
        EXPECT_FALSE(scenario.declaresSpeakers());
    }
    Json declaredFalse = scenarioJSON();
    // An explicit false also answers false, so declaresSpeakers holds only for a stored true.
    declaredFalse["speakersDeclared"] = false;
    EXPECT_FALSE(decode(declaredFalse).declaresSpeakers());
}

TEST(EvaluationScenarioFiles, StrictKeysFailDecoding)
{
    struct Case {
        const char* name;
        Json document;
    };
    std::vector<Case> cases;
    // Unlike the optional keys above, each required top-level key fails both when erased and when
    // null, giving two cases per key.
    for (const char* key : { "id", "set", "language", "theme", "company", "turns" }) {
        Json missing = scenarioJSON();
        missing.erase(key);
        cases.push_back({ key, missing });
        Json null = scenarioJSON();
        null[key] = nullptr;
        cases.push_back({ key, null });
    }
    Json stringFlag = scenarioJSON();
    // Types are not coerced: the text true is not a boolean, and the number 1 used for lullAfter
    // below is not one either.
    stringFlag["speakersDeclared"] = "true";
    cases.push_back({ "speakersDeclared as text", stringFlag });
    Json capitalised = scenarioJSON();
    // Enum text is case-sensitive: Agreed fails where agreed decodes.
    capitalised["expectedRecord"]
        = { { "people", Json::array() }, { "mustNotClaim", Json::array() },
              { "nextStep", { { "purpose", "Pilot" }, { "agreement", "Agreed" } } } };
    cases.push_back({ "agreement Agreed", capitalised });
    Json noMustNotClaim = scenarioJSON();
    // Once expectedRecord is present, mustNotClaim becomes required even when people is supplied.
    noMustNotClaim["expectedRecord"] = { { "people", Json::array() } };
    cases.push_back({ "expected record without mustNotClaim", noMustNotClaim });
    Json lullAsNumber = scenarioJSON();
    lullAsNumber["turns"][0]["lullAfter"] = 1;
    cases.push_back({ "lullAfter as number", lullAsNumber });
    Json noExpect = scenarioJSON();
    noExpect["turns"][1].erase("expect");
    cases.push_back({ "turn without expect", noExpect });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case here is a shape failure, reported as JSONError rather than as an EngineError.
        EXPECT_THROW((void)decode(c.document), JSONError);
    }
    EXPECT_THROW((void)EvaluationScenarioFiles::decode("{\"id\": "), JSONError);
}

TEST(EvaluationScenarioFiles, TurnLimitsAndDuplicateIdsAreInvalidImports)
{
    using Kind = EngineError::Kind;
    // Sixty-four turns is the largest accepted count; sixty-five turns and zero turns are both
    // invalid imports.
    EXPECT_EQ(decode(scenarioJSON(turnsJSON(64))).turns.size(), 64U);
    test::expectErrorKind<EngineError>(
        [] { return decode(scenarioJSON(turnsJSON(65))); }, Kind::invalidImport);
    test::expectErrorKind<EngineError>(
        [] { return decode(scenarioJSON(Json::array())); }, Kind::invalidImport);

    // Each pair is an e followed by a combining acute: three bytes and two scalars for one
    // character, so the text starts at 12,000 bytes.
    std::string longest;
    for (int i = 0; i < 4'000; ++i)
        longest += "e\u0301"; // one character of two scalars
    EXPECT_EQ(decode(scenarioJSON(Json::array({ turnJSON("t1", longest) }))).turns[0].text.size(),
        4'000U * 2); // NFC composes each pair into one two-byte scalar
    // One more character past those 4,000 composed characters is refused, so the length cap is
    // counted after normalisation.
    test::expectErrorKind<EngineError>(
        [&] { return decode(scenarioJSON(Json::array({ turnJSON("t1", longest + "x") }))); },
        Kind::invalidImport);
    test::expectErrorKind<EngineError>(
        [] { return decode(scenarioJSON(Json::array({ turnJSON("t1", "") }))); },
        Kind::invalidImport);
    // Empty text is refused but whitespace-only text is kept untouched, so the check is for
    // emptiness, not for blank content.
    EXPECT_EQ(decode(scenarioJSON(Json::array({ turnJSON("t1", "   ") }))).turns[0].text, "   ");

    test::expectErrorKind<EngineError>(
        [] {
            // A repeated id is refused even when another turn separates the two.
            return decode(
                scenarioJSON(Json::array({ turnJSON("t1"), turnJSON("t2"), turnJSON("t1") })));
        },
        Kind::invalidImport);
}

TEST(EvaluationScenarioFiles, SizeIsCheckedBeforeParsing)
{
    const std::string valid = writeJSON(scenarioJSON());
    // Padding after the document: exactly at the limit it parses; one byte more is refused
    // before the parser could see anything.
    const std::string atLimit
        = valid + std::string(EvaluationScenario::maxFileBytes - valid.size(), ' ');
    EXPECT_EQ(EvaluationScenarioFiles::decode(atLimit).id, "claims");
    test::expectErrorKind<EngineError>(
        [&] { return EvaluationScenarioFiles::decode(atLimit + " "); },
        EngineError::Kind::invalidImport);
    // Unbalanced braces past the limit must fail as invalidImport rather than JSONError, which
    // shows the size refusal happens before any parsing.
    test::expectErrorKind<EngineError>(
        [] { return EvaluationScenarioFiles::decode(std::string(262'145, '{')); },
        EngineError::Kind::invalidImport);
}

TEST(EvaluationScenario, OnlyExactlyEsCoachesInSpanish)
{
    EvaluationScenario scenario;
    // Only the exact lowercase es selects Spanish; a capitalised or regional form, or any other
    // code, falls back to English.
    for (const auto& [language, expected] :
        std::vector<std::pair<std::string, Language>> { { "es", Language::spanish },
            { "ES", Language::english }, { "es-ES", Language::english },
            { "en", Language::english }, { "fr", Language::english } }) {
        scenario.language = language;
        EXPECT_EQ(scenario.coachingLanguage(), expected) << language;
    }
}

} // namespace
} // namespace norvail
