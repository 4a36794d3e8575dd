/*
 * Checks the JSON contract of CallPlan and its comparison helpers. completePlan returns one
 * document with every field set, and the reading test derives its key checks and out-of-range enum
 * cases from that document. Older documents without id or reviewedRefs are read with defaults. The
 * remaining tests cover reviewed, set equality, Fit::unknown, the deduplication key and question
 * of PlanMove, and the order of enum cases.
 */
#include "core/record/call_plan_json.h"

#include "tests/support/json_contract.h"

#include <gtest/gtest.h>

using namespace norvail;

static Json completePlan()
{
    return parseJSON(R"({
        "id": "PLAN-1", "generation": "GEN", "createdAt": 800000100,
        "leadProfile": [{"text": "Runs a clinic", "refs": [{"id": "S1", "revision": 1, "quote": "our clinic"}]}],
        "problem": {"suspected": ["Slow intake"], "confirmed": ["Paper forms"], "refs": [{"id": "S1", "revision": 1, "quote": "paper"}]},
        "gaps": ["Who signs?"],
        "moves": [{"id": "m1", "checkpoint": "ownership", "text": "Who signs off?", "why": "owner unknown",
                   "useWhen": "budget comes up", "refs": [{"id": "S2", "revision": 3, "quote": "the board"}]}],
        "doNotAsk": ["Price"],
        "stage": "dispute",
        "reviewedRefs": [{"id": "S1", "revision": 1, "quote": "paper"}],
        "builtFromSpeechKey": "S2@3",
        "interest": {"level": "some", "signals": ["Asked for a demo"], "refs": []},
        "fit": {"verdict": "partial", "matches": ["Intake bots"], "gaps": ["HIPAA"], "refs": []}
    })");
}

TEST(CallPlanJSON, StrictReading)
{
    const Json complete = completePlan();
    test::expectRoundTrip<CallPlan>(complete);
    // id and reviewedRefs are left out of the required list; the next test shows that each gets a
    // default when missing.
    test::expectRequiredKeys<CallPlan>(complete,
        { "generation", "createdAt", "leadProfile", "problem", "gaps", "moves", "doNotAsk",
            "stage" });
    test::expectOptionalKeys<CallPlan>(complete, { "builtFromSpeechKey", "interest", "fit" });

    test::expectRequiredKeys<CallPlan::Fact>(complete.at("leadProfile").at(0), { "text", "refs" });
    test::expectRequiredKeys<CallPlan::Problem>(
        complete.at("problem"), { "suspected", "confirmed", "refs" });
    test::expectRequiredKeys<CallPlan::Interest>(
        complete.at("interest"), { "level", "signals", "refs" });
    test::expectRequiredKeys<CallPlan::Fit>(
        complete.at("fit"), { "verdict", "matches", "gaps", "refs" });
    test::expectRequiredKeys<PlanMove>(
        complete.at("moves").at(0), { "id", "checkpoint", "text", "why", "useWhen", "refs" });

    struct Case {
        std::string_view name;
        Json::json_pointer pointer;
        Json value;
    };
    // Each value lies outside its enumeration. Matching is case-sensitive, so High is refused, and
    // opening, none and budget are not cases.
    const Case outside[] = {
        { "stage", Json::json_pointer("/stage"), "opening" },
        { "interest level", Json::json_pointer("/interest/level"), "High" },
        { "fit verdict", Json::json_pointer("/fit/verdict"), "none" },
        { "move checkpoint", Json::json_pointer("/moves/0/checkpoint"), "budget" },
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.name);
        Json broken = complete;
        // Writing through a JSON pointer changes one nested value in a fresh copy for each case.
        broken[c.pointer] = c.value;
        EXPECT_THROW((void)decodeJSON<CallPlan>(broken), JSONError);
    }
}

TEST(CallPlanJSON, MissingIdGetsAFreshOneAndMissingReviewedRefsReadEmpty)
{
    Json older = completePlan();
    older.erase("id");
    older.erase("reviewedRefs");
    const CallPlan first = decodeJSON<CallPlan>(older);
    // Decoding the same document twice gives different ids, each a UUID string without lowercase
    // hex letters.
    const CallPlan second = decodeJSON<CallPlan>(older);
    EXPECT_TRUE(isUUIDString(first.id));
    EXPECT_EQ(first.id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(first.id, second.id);
    // Unlike in CallNotes, a missing reviewedRefs reads as an empty list.
    EXPECT_TRUE(first.reviewedRefs.empty());
    EXPECT_EQ(first.moves.size(), 1u);
}

TEST(CallPlan, ReviewedComparesSourceAndRevisionOnly)
{
    CallPlan plan;
    plan.reviewedRefs = { { "S1", 2, "the quote reviewed" } };
    struct Case {
        std::string_view name;
        std::vector<SourceRef> refs;
        bool expected;
    };
    // reviewed is true when any given ref matches a reviewed one by source id and revision. The
    // quote is ignored, and an empty list never matches.
    const Case cases[] = {
        { "empty list", {}, false },
        { "same revision, other quote", { { "S1", 2, "anything else" } }, true },
        { "other revision", { { "S1", 3, "the quote reviewed" } }, false },
        { "other source", { { "S2", 2, "the quote reviewed" } }, false },
        { "one of several", { { "S9", 1, "x" }, { "S1", 2, "y" } }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan.reviewed(c.refs), c.expected);
    }
    // A plan with no reviewed refs reviews nothing.
    EXPECT_FALSE(CallPlan {}.reviewed({ { "S1", 2, "q" } }));
}

TEST(CallPlan, SetsCompareAsSetsAndUnknownFitIsEmpty)
{
    const CallPlan plan = decodeJSON<CallPlan>(completePlan());
    Json reordered = completePlan();
    // S3 then S1 and S1 then S3 decode equal, and both differ from the plan, whose reviewed set
    // holds only S1.
    reordered["reviewedRefs"]
        = Json::array({ { { "id", "S3" }, { "revision", 1 }, { "quote", "b" } },
            { { "id", "S1" }, { "revision", 1 }, { "quote", "paper" } } });
    Json sameSetOtherOrder = completePlan();
    sameSetOtherOrder["reviewedRefs"]
        = Json::array({ reordered["reviewedRefs"][1], reordered["reviewedRefs"][0] });
    EXPECT_EQ(decodeJSON<CallPlan>(reordered), decodeJSON<CallPlan>(sameSetOtherOrder));
    EXPECT_NE(decodeJSON<CallPlan>(reordered), plan);

    const CallPlan::Fit unknown = CallPlan::Fit::unknown();
    EXPECT_EQ(unknown.verdict, FitVerdict::unknown);
    EXPECT_TRUE(unknown.matches.empty() && unknown.gaps.empty() && unknown.refs.empty());
    // Fit::unknown writes all four keys in sorted order, each list as an empty array.
    EXPECT_EQ(encodeJSONText(unknown), R"({"gaps":[],"matches":[],"refs":[],"verdict":"unknown"})");
}

TEST(PlanMove, KeyIgnoresWhyAndUseWhenAndQuestionCarriesWhy)
{
    // The text has mixed case and a doubled space. The key is built from a normalised form of it,
    // while question keeps the text verbatim.
    const PlanMove move { "m1", Checkpoint::ownership, "Who  signs off?", "owner unknown",
        "budget comes up", { { "s-9", 2, "the board decides" } } };
    // ownership|who signs off?|s-9@2:the board decides
    EXPECT_EQ(move.deduplicationKey(), "model-ownership-8f7b9679c70335af");
    PlanMove reasoned = move;
    reasoned.why = "another reason";
    reasoned.useWhen = "any time";
    reasoned.id = "m2";
    // Changing id, why and useWhen leaves the key unchanged, so moves that differ only in those
    // fields deduplicate together.
    EXPECT_EQ(reasoned.deduplicationKey(), move.deduplicationKey());

    const ModelQuestion question = move.question();
    // question copies the checkpoint, text and refs, and carries why as its last field.
    EXPECT_EQ(question,
        (ModelQuestion { Checkpoint::ownership, "Who  signs off?", move.refs, "owner unknown" }));
}

TEST(PlanEnumerations, CasesInOrder)
{
    // allCases returns the cases in a fixed order that these indexes pin, and fromRawValue is
    // case-sensitive, so it refuses Strong.
    EXPECT_EQ(rawValue(allCases<PlanStage>()[2]), "closing");
    EXPECT_EQ(rawValue(allCases<InterestLevel>()[1]), "some");
    EXPECT_EQ(rawValue(allCases<FitVerdict>()[3]), "unknown");
    EXPECT_EQ(allCases<InterestLevel>().size(), 4u);
    EXPECT_EQ(fromRawValue<FitVerdict>("Strong"), std::nullopt);
}
