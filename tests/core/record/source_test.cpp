/*
 * Checks the source record and its enumerations: raw values and titles, the exact JSON a source
 * writes, which inputs the strict reader rejects, how references are hashed, and that a non-finite
 * time stops a write. Sources are built with makeSource and then given optional fields as each
 * test needs.
 */
#include "core/record/source_json.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

using namespace norvail;

TEST(Enumerations, RawValuesAndTitles)
{
    // Raw values -2 and 4 fall outside the stage table and give nullopt, while -1 is the lead
    // stage.
    EXPECT_EQ(stageFromRawValue(-2), std::nullopt);
    EXPECT_EQ(stageFromRawValue(4), std::nullopt);
    EXPECT_EQ(stageFromRawValue(-1), Stage::lead);
    EXPECT_EQ(title(Stage::validation), "Stage 0");
    EXPECT_EQ(title(Stage::decisionReady), "Stage 3");
    EXPECT_EQ(title(Checkpoint::assistance), "Plausible assistance");
    EXPECT_EQ(fromRawValue<Language>("es"), Language::spanish);
    // Language lookup is exact: case, region suffixes, full names and spaces all fail.
    for (const std::string_view raw : { "EN", "en-US", "English", " en" }) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(fromRawValue<Language>(raw), std::nullopt);
    }
    EXPECT_EQ(fromRawValue<CueOrigin>("Opening"), std::nullopt);
    EXPECT_EQ(rawValue(Speaker::leadSide), "leadSide");
    const auto checkpoints = allCases<Checkpoint>();
    EXPECT_EQ(checkpoints.front(), Checkpoint::workflow);
    EXPECT_EQ(checkpoints.back(), Checkpoint::commitment);
}

TEST(SourceJSON, MinimalSourceWritesSevenKeysAndReadsBack)
{
    const Source source = makeSource(
        "OPP", 1, "We sign in May", Channel::meeting, SourceFinality::finalized, 12.5, "S1");
    const Json json = encodeJSON(source);
    EXPECT_EQ(json.size(), 7u);
    // Unset optionals are left out and keys are written in alphabetical order, so this text can be
    // compared byte for byte.
    EXPECT_EQ(writeJSON(json),
        R"({"channel":"meeting","createdAt":12.5,"finalized":true,"id":"S1","opportunityID":"OPP","revision":1,"text":"We sign in May"})");
    EXPECT_EQ(decodeJSON<Source>(json), source);
}

TEST(SourceJSON, FullSourceRoundTrips)
{
    Source source
        = makeSource("OPP", 2, "Hola", Channel::microphone, SourceFinality::finalized, 3, "S1");
    source.captureStartUptime = 1.25;
    source.captureEndUptime = 2.5;
    source.sessionID = "SESSION";
    source.finalizedUptime = 2.75;
    source.speaker = Speaker::consultant;
    source.probableEcho = true;
    source.origin = SourceOrigin::conflictReview;
    EXPECT_EQ(decodeJSONText<Source>(encodeJSONText(source)), source);
}

TEST(SourceJSON, NullOptionalsReadAbsentAndBadValuesFail)
{
    // probableEcho is null and extra is an unknown key; the read must accept both.
    const Json base = parseJSON(
        R"({"id":"S","opportunityID":"O","revision":1,"text":"t","channel":"note","finalized":false,"createdAt":0,"probableEcho":null,"extra":1})");
    const Source source = decodeJSON<Source>(base);
    EXPECT_EQ(source.probableEcho, std::nullopt);
    // A null echo reads as not an echo.
    EXPECT_FALSE(source.isProbableEcho());

    struct Case {
        std::string_view name, key;
        Json value;
    };
    // Each case swaps one key's value for a wrong type or a value outside its table; revision must
    // be an integer and createdAt a number.
    const Case cases[] = {
        { "unknown channel", "channel", "chat" },
        { "revision as text", "revision", "1" },
        { "fractional revision", "revision", 1.5 },
        { "finalized as number", "finalized", 1 },
        { "speaker outside table", "speaker", "Consultant" },
        { "date as text", "createdAt", "2026-01-01" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json broken = base;
        broken[std::string(c.key)] = c.value;
        EXPECT_THROW((void)decodeJSON<Source>(broken), JSONError);
    }
    Json missing = base;
    missing.erase("text");
    EXPECT_THROW((void)decodeJSON<Source>(missing), JSONError);
}

TEST(SourceRef, RevisionsAreDistinctSetElementsAndQuoteIsRequired)
{
    const std::unordered_set<SourceRef> refs
        = { { "S", 1, "q" }, { "S", 2, "q" }, { "S", 1, "q" } };
    EXPECT_EQ(refs.size(), 2u);
    EXPECT_THROW((void)decodeJSONText<SourceRef>(R"({"id":"S","revision":1})"), JSONError);
    // Keys join id and revision with @, the form used in sourceKeys elsewhere.
    EXPECT_EQ(sourceRevisionKey("S", 12), "S@12");
}

TEST(SourceJSON, NonFiniteCaptureTimeFailsTheWrite)
{
    Source source = makeSource("O", 1, "t", Channel::microphone, SourceFinality::finalized, 0, "S");
    source.captureStartUptime = std::numeric_limits<double>::infinity();
    // The check happens on writing: a value JSON cannot hold makes encoding throw rather than
    // emit.
    EXPECT_THROW((void)encodeJSONText(source), JSONError);
}
