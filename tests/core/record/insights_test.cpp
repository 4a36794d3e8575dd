/*
 * Tests model questions and insight bundles. deduplicationKey builds "model-", the checkpoint name
 * and a hex hash. Questions that differ only in case, white space, citation order or why share a
 * key, while a changed citation revision or a dropped question mark gives a new one.
 * comparableText is tested on its own: it lower-cases, collapses white space and strips edge
 * punctuation but keeps inner punctuation. The bundle tests cover strict JSON reading, optional
 * capture times and make stamping createdAt from a clock.
 */
#include "core/record/insights_json.h"

#include "tests/support/fake_clock.h"
#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

// Expected keys were computed apart from this code: FNV-1a 64 over the composed text
// "checkpoint|normalised text|sorted citations" (offset 0xcbf29ce484222325, prime 0x100000001b3).
TEST(ModelQuestion, DeduplicationKeyHashesCheckpointWordsAndSortedCitations)
{
    struct Case {
        std::string_view name;
        ModelQuestion question;
        std::string_view key;
    };
    // One citation shared by the ownership cases, so only the text, the why or the revision
    // changes between them.
    const std::vector<SourceRef> boardRef = { { "s-9", 2, "the board decides" } };
    // The first two cases expect the same key although the text differs in case and white space
    // and only the second has a why. So none of these takes part in the hash.
    const Case cases[] = {
        // ownership|who signs off?|s-9@2:the board decides
        { "example", { Checkpoint::ownership, "Who  signs off?", boardRef, std::nullopt },
            "model-ownership-8f7b9679c70335af" },
        { "case and runs of white space do not count",
            { Checkpoint::ownership, " WHO signs\t\n off? ", boardRef, "why is ignored" },
            "model-ownership-8f7b9679c70335af" },
        // ownership|who signs off|s-9@2:the board decides
        { "a trailing question mark counts",
            { Checkpoint::ownership, "Who signs off", boardRef, std::nullopt },
            "model-ownership-6e6a67872ac7e988" },
        // ownership|who signs off?|s-9@3:the board decides
        { "another revision",
            { Checkpoint::ownership, "Who signs off?", { { "s-9", 3, "the board decides" } },
                std::nullopt },
            "model-ownership-a0934ae6f164bfc8" },
        // pain|what hurts?|
        { "no citations end in a bar", { Checkpoint::pain, "What hurts?", {}, std::nullopt },
            "model-pain-ed2e61dd953ccc80" },
        // pain|what hurts?|a@1:x|b@2:y
        { "citations in stored order",
            { Checkpoint::pain, "What hurts?", { { "a", 1, "x" }, { "b", 2, "y" } }, std::nullopt },
            "model-pain-20f6bdea6b5e5887" },
        { "citations in reverse order",
            { Checkpoint::pain, "What hurts?", { { "b", 2, "y" }, { "a", 1, "x" } }, std::nullopt },
            "model-pain-20f6bdea6b5e5887" },
        // commitment|¿quién firma?|
        { "spanish lower-cased", { Checkpoint::commitment, "¿Quién FIRMA?", {}, std::nullopt },
            "model-commitment-6cbf638742106b86" },
        // workflow|question 4?| hashes to 04a7015b5cf132ff: the leading zero is not written.
        { "leading zero dropped", { Checkpoint::workflow, "Question 4?", {}, std::nullopt },
            "model-workflow-4a7015b5cf132ff" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.question.deduplicationKey(), c.key);
    }
}

TEST(ModelQuestion, CitationsSortInByteOrder)
{
    // "s-10@1:q" sorts before "s-9@10:r" because "1" < "9": pain|what hurts?|s-10@1:q|s-9@10:r
    const ModelQuestion question { Checkpoint::pain, "What hurts?",
        { { "s-9", 10, "r" }, { "s-10", 1, "q" } }, std::nullopt };
    const ModelQuestion reordered { Checkpoint::pain, "What hurts?",
        { { "s-10", 1, "q" }, { "s-9", 10, "r" } }, std::nullopt };
    EXPECT_EQ(question.deduplicationKey(), reordered.deduplicationKey());
    EXPECT_EQ(question.deduplicationKey(), "model-pain-3ec0dc64b3a460fd");
}

TEST(ModelQuestion, ComparableText)
{
    struct Case {
        std::string_view name, text, expected;
    };
    // Leading and trailing punctuation, including inverted marks, guillemets and an ellipsis, is
    // removed. A no-break space splits words like any white space, and text made only of
    // punctuation becomes empty.
    const Case cases[] = {
        { "example", "  Who signs off?? ", "who signs off" },
        { "inverted marks are punctuation", "¿Quién FIRMA?", "quién firma" },
        { "inner punctuation stays", "What's the   plan,\n really?", "what's the plan, really" },
        { "guillemets and tabs", "«Hola»\t", "hola" },
        { "no-break space splits words", "a\u00A0b", "a b" },
        { "only punctuation", " ?!… ", "" },
        { "empty", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelQuestion::comparableText(c.text), c.expected);
    }
}

static Json completeBundle()
{
    // Every optional field is present, including the question's why, so the key checks start from
    // a full bundle.
    return parseJSON(R"({
        "opportunityID": "OPP", "generation": "GEN", "workingRevision": 4,
        "question": {"checkpoint": "pain", "text": "What breaks?", "refs": [{"id": "S1", "revision": 1, "quote": "it breaks"}], "why": "pain first"},
        "recommendations": [{"id": "R1", "title": "Triage", "approach": "Sort tickets", "humanReview": "Agent approves",
            "valueHypothesis": "Faster replies", "validation": "Pilot a week", "alternatives": ["Rules"],
            "refs": [{"id": "S1", "revision": 1, "quote": "it breaks"}]}],
        "createdAt": 800000000.5, "candidateReadyUptime": 12.25, "inputEndUptime": 11.5, "inputFinalizedUptime": 11.75
    })");
}

TEST(InsightBundleJSON, StrictReadingAndOptionalTimes)
{
    const Json complete = completeBundle();
    test::expectRoundTrip<InsightBundle>(complete);
    test::expectRequiredKeys<InsightBundle>(complete,
        { "opportunityID", "generation", "workingRevision", "recommendations", "createdAt" });
    test::expectOptionalKeys<InsightBundle>(
        complete, { "question", "candidateReadyUptime", "inputEndUptime", "inputFinalizedUptime" });

    const Json question = complete.at("question");
    test::expectRequiredKeys<ModelQuestion>(question, { "checkpoint", "text", "refs" });
    test::expectOptionalKeys<ModelQuestion>(question, { "why" });
    Json outside = question;
    // The question's checkpoint is read against the same table as elsewhere, so budget is refused.
    outside["checkpoint"] = "budget";
    EXPECT_THROW((void)decodeJSON<ModelQuestion>(outside), JSONError);

    test::expectRequiredKeys<Recommendation>(complete.at("recommendations").at(0),
        { "id", "title", "approach", "humanReview", "valueHypothesis", "validation", "alternatives",
            "refs" });
    Json fractional = complete;
    // workingRevision must be whole; 4.5 fails the whole bundle.
    fractional["workingRevision"] = 4.5;
    EXPECT_THROW((void)decodeJSON<InsightBundle>(fractional), JSONError);
}

TEST(InsightBundle, MadeNowWithoutCaptureTimes)
{
    const test::FakeWallClock clock(812'345'678.25);
    // With no question and no recommendations, make takes createdAt from the clock and sets none
    // of the three uptime fields.
    const InsightBundle bundle = InsightBundle::make("OPP", "GEN", 3, std::nullopt, {}, clock);
    EXPECT_EQ(bundle.createdAt, 812'345'678.25);
    EXPECT_EQ(bundle.workingRevision, 3);
    EXPECT_FALSE(
        bundle.candidateReadyUptime || bundle.inputEndUptime || bundle.inputFinalizedUptime);
}
