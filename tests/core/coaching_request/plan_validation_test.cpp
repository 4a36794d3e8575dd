/*
 * Tests validatePlan, which turns a decoded PlanWire from the model into a CallPlan checked
 * against a running call. The fixture starts a five-line call alternating lead and consultant, and
 * validates with a fake clock at 700, a sequential ID source and an optional consultant profile.
 * Shape faults in counts, lengths and move IDs are refused as GeminiError invalidResponse, while
 * citation and number faults are refused as EngineError invalidSource. Facts citing the consultant
 * are dropped, and faulty interest or fit fall back to unclear or unknown instead of refusing the
 * plan. A last test covers which keys the wire decoder lets go missing.
 */
#include "core/coaching_request/plan_validation.h"

#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace norvail {
namespace {

using test::ref;

// Odd lines from the lead, even lines from the consultant's microphone.
const std::vector<std::string> planCallLines = {
    "We process 40 claims a day by hand.",
    "So you mentioned 12 people touch each claim?",
    "Marta checks every claim and it takes 30 minutes.",
    "I built an intake tool for 3 clinics last year.",
    "We would like to try something next month.",
};

// Builds a valid ownership move; only id, text and refs vary. The default text states no number,
// so an uncited move passes the number checks.
PlanWire::Move move(std::string id, std::string text = "Who else checks the claims?",
    std::vector<SourceRef> refs = {})
{
    return PlanWire::Move { .id = std::move(id),
        .checkpoint = Checkpoint::ownership,
        .text = std::move(text),
        .why = "Owner unclear",
        .useWhen = "now",
        .refs = std::move(refs) };
}

// The smallest plan the cases start from: one move and a stage, every list empty, interest and fit
// absent.
PlanWire minimalPlan()
{
    PlanWire wire;
    wire.moves = { move("m1") };
    wire.stage = PlanStage::discovery;
    return wire;
}

class PlanValidation : public ::testing::Test {
protected:
    PlanValidation()
        : state(test::runningCloudCall(planCallLines, /*alternate=*/true))
    {
    }

    // The input is rebuilt from state on each call, so changes to sources or profile between
    // validations take effect.
    CallPlan validate(const PlanWire& wire)
    {
        ReasoningInput input = test::coachingInput(state, ReasoningProfile::plan);
        input.consultantProfile = profile;
        return CoachRequest::validatePlan(wire, input, clock, ids);
    }
    // Passes only if validation throws this error type with this kind.
    template <typename Error> void expectRefused(const PlanWire& wire, typename Error::Kind kind)
    {
        test::expectErrorKind<Error>([&] { return validate(wire); }, kind);
    }

    OpportunityState state;
    std::optional<std::string> profile;
    // Validation copies this time into createdAt.
    test::FakeWallClock clock { 700.0 };
    // A fresh source per test, so the first plan in each test draws the first ID and generation.
    test::SequentialIdentifierSource ids;
};

TEST_F(PlanValidation, BuildsThePlanOfTheSnapshot)
{
    PlanWire wire = minimalPlan();
    wire.leadProfile
        = { { "Processes 40 claims a day", { ref("s1", 1, "We process 40 claims a day") } } };
    wire.problem
        = { { "Manual retyping" }, { "Slow review" }, { ref("s3", 1, "it takes 30 minutes") } };
    wire.gaps = { "Who approves a trial" };
    wire.doNotAsk = { "Budget" };
    wire.stage = PlanStage::closing;
    // A hyphen and an underscore in the ID pass; the refs quote parts of the lead's first and last
    // lines.
    wire.moves.push_back(move("m-2_b", "Shall we try 40 claims next month?",
        { ref("s1", 1, "40 claims"), ref("s5", 1, "try something next month") }));
    const CallPlan plan = validate(wire);
    // The first value of the sequential source, as is GEN-1 below.
    EXPECT_EQ(plan.id, "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(plan.generation, "GEN-1");
    EXPECT_EQ(plan.createdAt, 700.0);
    EXPECT_EQ(plan.leadProfile,
        (std::vector<CallPlan::Fact> {
            { "Processes 40 claims a day", { ref("s1", 1, "We process 40 claims a day") } } }));
    EXPECT_EQ(plan.problem,
        (CallPlan::Problem {
            { "Manual retyping" }, { "Slow review" }, { ref("s3", 1, "it takes 30 minutes") } }));
    EXPECT_EQ(plan.gaps, std::vector<std::string> { "Who approves a trial" });
    EXPECT_EQ(plan.doNotAsk, std::vector<std::string> { "Budget" });
    EXPECT_EQ(plan.stage, PlanStage::closing);
    ASSERT_EQ(plan.moves.size(), 2U);
    EXPECT_EQ(plan.moves[1],
        (PlanMove { "m-2_b", Checkpoint::ownership, "Shall we try 40 claims next month?",
            "Owner unclear", "now",
            { ref("s1", 1, "40 claims"), ref("s5", 1, "try something next month") } }));
    EXPECT_TRUE(plan.reviewedRefs.empty());
    // The newest speech of the window is the last line.
    EXPECT_EQ(plan.builtFromSpeechKey, "s5@1");
    // An interest that was not sent stays absent.
    EXPECT_EQ(plan.interest, std::nullopt);
    // No profile is set, so the fit comes back unknown although the wire carried none.
    EXPECT_EQ(plan.fit, CallPlan::Fit::unknown());
}

TEST_F(PlanValidation, ShapeLimitsRefuseThePlan)
{
    struct ShapeCase {
        const char* name;
        std::function<void(PlanWire&)> change;
    };
    // Each case starts from minimalPlan and breaks one limit.
    const std::vector<ShapeCase> cases = {
        { "no move", [](PlanWire& w) { w.moves.clear(); } },
        { "six moves",
            [](PlanWire& w) {
                // One more than the five-move cap.
                w.moves = { move("a"), move("b"), move("c"), move("d"), move("e"), move("f") };
            } },
        { "seven facts",
            [](PlanWire& w) {
                w.leadProfile.assign(7, { "fact", { ref("s1", 1, "claims") } });
            } },
        { "seven gaps", [](PlanWire& w) { w.gaps.assign(7, "gap"); } },
        { "nine doNotAsk items", [](PlanWire& w) { w.doNotAsk.assign(9, "item"); } },
        { "four suspected problems",
            [](PlanWire& w) { w.problem.suspected.assign(4, "problem"); } },
        { "four confirmed problems",
            [](PlanWire& w) { w.problem.confirmed.assign(4, "problem"); } },
        { "two moves with one id",
            [](PlanWire& w) {
                // Move IDs must be unique within the plan.
                w.moves = { move("m1"), move("m1", "Another?") };
            } },
        { "move id with a blank", [](PlanWire& w) { w.moves = { move("m 1") }; } },
        { "move id with a full stop", [](PlanWire& w) { w.moves = { move("m.1") }; } },
        { "move id with a non-ASCII letter", [](PlanWire& w) { w.moves = { move("m\xC3\xA9") }; } },
        { "move id of 33 characters",
            [](PlanWire& w) { w.moves = { move(std::string(33, 'm')) }; } },
        { "empty move id", [](PlanWire& w) { w.moves = { move("") }; } },
        { "fact of 301 characters",
            [](PlanWire& w) {
                w.leadProfile = { { std::string(301, 'f'), { ref("s1", 1, "claims") } } };
            } },
        { "blank fact",
            [](PlanWire& w) {
                // Whitespace only, including a newline, counts as blank.
                w.leadProfile = { { " \n", { ref("s1", 1, "claims") } } };
            } },
        { "gap of 201 characters", [](PlanWire& w) { w.gaps = { std::string(201, 'g') }; } },
        { "doNotAsk item of 301 characters",
            [](PlanWire& w) { w.doNotAsk = { std::string(301, 'd') }; } },
        { "blank move text", [](PlanWire& w) { w.moves[0].text = "  "; } },
        { "move text of 301 characters",
            [](PlanWire& w) { w.moves[0].text = std::string(301, 't'); } },
        { "why of 401 characters", [](PlanWire& w) { w.moves[0].why = std::string(401, 'w'); } },
        { "useWhen of 201 characters",
            [](PlanWire& w) { w.moves[0].useWhen = std::string(201, 'u'); } },
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlanWire wire = minimalPlan();
        c.change(wire);
        // Shape faults are reported as an invalid model response, not as a source fault.
        expectRefused<GeminiError>(wire, GeminiError::Kind::invalidResponse);
    }

    // Every limit at its exact maximum passes: a 32-character ID, 300-character text and fact,
    // 200-character useWhen and gap.
    PlanWire longest = minimalPlan();
    // Upper-case letters are accepted in move IDs.
    longest.moves = { move(std::string(32, 'A'), std::string(300, 't')), move("m1", "Second?") };
    // An empty why passes, although blank move text is refused.
    longest.moves[0].why = "";
    longest.moves[0].useWhen = std::string(200, 'u');
    longest.leadProfile = { { std::string(300, 'f'), { ref("s1", 1, "claims") } } };
    longest.gaps = { std::string(200, 'g') };
    EXPECT_EQ(validate(longest).moves.size(), 2U);
}

TEST_F(PlanValidation, CitationAndNumberFaultsRefuseThePlan)
{
    struct SourceCase {
        const char* name;
        std::function<void(PlanWire&)> change;
    };
    const std::vector<SourceCase> cases = {
        { "fact without citations",
            [](PlanWire& w) {
                // Facts need at least one citation, unlike gaps and doNotAsk items.
                w.leadProfile = { { "Busy", {} } };
            } },
        { "fact with a number its quote spells out",
            [](PlanWire& w) {
                // The quote is found in the first line but does not contain 12, so the fact's
                // number has no evidence.
                w.leadProfile = { { "Handles 12 claims", { ref("s1", 1, "claims a day") } } };
            } },
        { "confirmed problem without citations",
            [](PlanWire& w) { w.problem.confirmed = { "Slow review" }; } },
        { "problem with a number not quoted",
            [](PlanWire& w) {
                // The cited quote says 30, not 45.
                w.problem = { { "Takes 45 minutes" }, {}, { ref("s3", 1, "it takes 30 minutes") } };
            } },
        { "quote of 601 characters",
            [](PlanWire& w) { w.moves[0].refs = { ref("s1", 1, std::string(601, 'x')) }; } },
        { "fifth citation",
            [](PlanWire& w) { w.moves[0].refs.assign(5, ref("s1", 1, "claims")); } },
        { "source not allowed", [](PlanWire& w) { w.moves[0].refs = { ref("s9", 1, "claims") }; } },
        { "quote not in the source",
            [](PlanWire& w) { w.moves[0].refs = { ref("s1", 1, "forty claims") }; } },
        { "move without citations stating a number",
            [](PlanWire& w) { w.moves[0].useWhen = "after 5 minutes"; } },
        { "gap with a number nobody said", [](PlanWire& w) { w.gaps = { "Cost of 50 claims" }; } },
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlanWire wire = minimalPlan();
        c.change(wire);
        // Citation and number faults raise EngineError instead of GeminiError.
        expectRefused<EngineError>(wire, EngineError::Kind::invalidSource);
    }

    PlanWire wire = minimalPlan();
    wire.problem.suspected = { "Manual work" };
    // Gaps and doNotAsk items may state numbers without citations when some call line says them:
    // 30 appears in the third line.
    wire.gaps = { "What 30 minutes of review cost" };
    // 12 comes from the consultant's line, which still counts as evidence for numbers here.
    wire.doNotAsk = { "The 12 people again" };
    EXPECT_NO_THROW((void)validate(wire));

    // An echo line's numbers are no evidence for a gap.
    state.sources[2].probableEcho = true;
    // Dropping the doNotAsk item leaves the gap's 30 as the only number, so the refusal comes from
    // the echo flag alone.
    wire.doNotAsk.clear();
    expectRefused<EngineError>(wire, EngineError::Kind::invalidSource);
}

TEST_F(PlanValidation, ConsultantWordsAreDroppedFromFactsAndProblem)
{
    PlanWire wire = minimalPlan();
    // The first fact also cites the consultant's line, and the whole fact is dropped, not just
    // that citation.
    wire.leadProfile = {
        { "Twelve people touch a claim",
            { ref("s1", 1, "We process 40 claims"), ref("s2", 1, "12 people touch") } },
        { "Reviews every claim", { ref("s3", 1, "Marta checks every claim") } },
    };
    // Of the confirmed items, the one stating 12 goes along with the consultant citation;
    // suspected items are kept whole.
    wire.problem = { { "Review takes 30 minutes", "Too many hands" },
        { "12 people touch each claim", "Slow review" },
        { ref("s2", 1, "12 people touch each claim"), ref("s3", 1, "it takes 30 minutes") } };
    // A move may quote the consultant.
    wire.moves[0].refs = { ref("s2", 1, "12 people touch each claim") };
    // Only facts and problem are filtered; the move keeps its consultant citation.
    const CallPlan plan = validate(wire);
    EXPECT_EQ(plan.leadProfile,
        (std::vector<CallPlan::Fact> {
            { "Reviews every claim", { ref("s3", 1, "Marta checks every claim") } } }));
    EXPECT_EQ(plan.problem,
        (CallPlan::Problem { { "Review takes 30 minutes", "Too many hands" }, { "Slow review" },
            { ref("s3", 1, "it takes 30 minutes") } }));
    EXPECT_EQ(plan.moves[0].refs,
        (std::vector<SourceRef> { ref("s2", 1, "12 people touch each claim") }));

    // Only the consultant's words left: nothing confirmed remains.
    wire.problem
        = { { "Many hands" }, { "Slow review" }, { ref("s2", 1, "12 people touch each claim") } };
    // With the consultant line as the only citation, confirmed and refs end up empty while
    // suspected survives.
    EXPECT_EQ(validate(wire).problem, (CallPlan::Problem { { "Many hands" }, {}, {} }));

    // A line without a declared speaker is never the consultant's.
    state.sources[1].speaker.reset();
    // That source is the consultant's line; with its speaker cleared it counts as evidence again,
    // so Slow review stays confirmed.
    EXPECT_EQ(validate(wire).problem.confirmed, std::vector<std::string> { "Slow review" });
}

TEST_F(PlanValidation, FaultyInterestBecomesUnclear)
{
    // What every faulty interest turns into: unclear, with no signals or refs.
    const CallPlan::Interest unclear { InterestLevel::unclear, {}, {} };
    struct InterestCase {
        const char* name;
        PlanWire::Interest interest;
        CallPlan::Interest expected;
    };
    // Cites the lead's last line and states no number, so it is kept as sent.
    const PlanWire::Interest good { InterestLevel::some, { "Wants to try next month" },
        { ref("s5", 1, "try something next month") } };
    const std::vector<InterestCase> cases = {
        { "taken as sent", good, { InterestLevel::some, good.signals, good.refs } },
        { "unclear without signals or citations", { InterestLevel::unclear, {}, {} }, unclear },
        { "five signals", { InterestLevel::high, std::vector<std::string>(5, "signal"), good.refs },
            unclear },
        { "signal of 201 characters", { InterestLevel::high, { std::string(201, 's') }, good.refs },
            unclear },
        { "signals without citations", { InterestLevel::high, { "Keen" }, {} }, unclear },
        { "consultant's words",
            { InterestLevel::high, { "Keen" }, { ref("s4", 1, "I built an intake tool") } },
            unclear },
        { "number not quoted", { InterestLevel::high, { "Wants 2 trials" }, good.refs }, unclear },
    };
    // Interest faults never refuse the plan; each one degrades to unclear.
    for (const InterestCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlanWire wire = minimalPlan();
        wire.interest = c.interest;
        EXPECT_EQ(validate(wire).interest, c.expected);
    }
}

TEST_F(PlanValidation, FitNeedsAnExpertiseProfile)
{
    PlanWire wire = minimalPlan();
    // 10 appears in no call line, so these matches pass only once a profile states it.
    const PlanWire::Fit strong { FitVerdict::strong, { "Built intake tools for 10 clinics" },
        { "Volume of 40 a day" }, { ref("s1", 1, "We process 40 claims a day") } };
    wire.fit = strong;
    // Without a profile the fit is always unknown, sent or not.
    EXPECT_EQ(validate(wire).fit, CallPlan::Fit::unknown());
    // A whitespace-only profile counts as no profile.
    profile = " \t ";
    EXPECT_EQ(validate(wire).fit, CallPlan::Fit::unknown());

    // With one, the profile's numbers count as evidence too.
    profile = "I automated claim intake for 10 clinics.";
    EXPECT_EQ(validate(wire).fit,
        (CallPlan::Fit { FitVerdict::strong, strong.matches, strong.gaps, strong.refs }));
    // 11 is in neither the call nor the profile, so the fit falls back to unknown.
    wire.fit->matches = { "Built intake tools for 11 clinics" };
    EXPECT_EQ(validate(wire).fit, CallPlan::Fit::unknown());
    wire.fit = strong;
    // A fit citing only the consultant's line has no evidence and becomes unknown.
    wire.fit->refs = { ref("s4", 1, "I built an intake tool") };
    EXPECT_EQ(validate(wire).fit, CallPlan::Fit::unknown());
    // A sent unknown verdict with empty lists comes back equal to Fit::unknown().
    wire.fit = PlanWire::Fit { FitVerdict::unknown, {}, {}, {} };
    EXPECT_EQ(validate(wire).fit, CallPlan::Fit::unknown());
    wire.fit.reset();
    // With a profile set, a fit that was not sent stays absent instead of becoming unknown.
    EXPECT_EQ(validate(wire).fit, std::nullopt);
}

TEST(PlanWireDecoding, InterestAndFitMayBeMissingButNothingElse)
{
    // All required keys are present; interest and fit are left out, which is allowed.
    const Json complete = parseJSON(
        R"({"leadProfile": [], "problem": {"suspected": [], "confirmed": [], "refs": []},
        "gaps": [], "moves": [], "doNotAsk": [], "stage": "dispute"})");
    const PlanWire wire = decodeJSON<PlanWire>(complete);
    EXPECT_EQ(wire.stage, PlanStage::dispute);
    EXPECT_FALSE(wire.interest || wire.fit);
    // Removing any one of the required keys makes decoding throw JSONError.
    for (const char* key : { "leadProfile", "problem", "gaps", "moves", "doNotAsk", "stage" }) {
        SCOPED_TRACE(key);
        Json missing = complete;
        missing.erase(key);
        EXPECT_THROW((void)decodeJSON<PlanWire>(missing), JSONError);
    }
    Json unknownStage = complete;
    // Stage must be one of the three enum names; any other name fails decoding.
    unknownStage["stage"] = "negotiation";
    EXPECT_THROW((void)decodeJSON<PlanWire>(unknownStage), JSONError);
}

} // namespace
} // namespace norvail
