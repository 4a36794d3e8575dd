/*
 * Checks how CoachRequest::contract turns a ReasoningInput into instructions, a response schema
 * and a JSON context string, and how responseSchema shapes the expected answer for each profile.
 * Each test builds a running call from plain lines with runningCloudCall, wraps it with
 * coachingInput for a profile and optional window IDs, then edits the state or input to reach one
 * rule. Full and deep requests carry whole stored sources, while live requests carry compact
 * sources plus a recent transcript and recently shown cues. Inputs outside the allowed scope fail
 * with EngineError::invalidSource, and calls that may not send fail with GeminiError kinds.
 */
#include "core/coaching_request/coaching_contract.h"

#include "core/coaching_request/coaching_payload.h"

#include "core/coaching_request/coaching_schema.h"
#include "core/coaching_request/plan_request.h"
#include "core/provider/coaching_instructions.h"
#include "core/provider/gemini_error.h"
#include "core/record/engine_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/json_contract.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/sample_record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

using test::coachingInput;
using test::runningCloudCall;

// Builds the contract and parses only its context, so a refusal throws straight out of this
// helper; tests that expect a refusal call contract themselves inside expectErrorKind.
Json payloadOf(const ReasoningInput& input)
{
    return parseJSON(CoachRequest::contract(input).context);
}

using test::keysOf;

// runningCloudCall turns these into sources s1, s2 and s3 in order; without an ID list the window
// holds all three, as the scope cases below edit window.sources[0] and [2] and erase s2.
const std::vector<std::string> threeLines = { "We get forty claims a day.",
    "Who checks them today?", "Marta reviews every claim before it goes out." };

TEST(CoachingContract, FullRequestSendsWholeSourcesAndTheExpertiseProfile)
{
    const OpportunityState state = runningCloudCall(threeLines);
    // The full profile with all three sources in the window and no cue in the state, so the
    // payload has no currentQuestion.
    ReasoningInput input = coachingInput(state, ReasoningProfile::full);
    input.consultantProfile = "I built intake automation for clinics.";
    const CoachContract contract = CoachRequest::contract(input);
    EXPECT_EQ(contract.instructions, CoachRequest::fullInstructions());
    EXPECT_EQ(contract.schema, CoachRequest::responseSchema(ReasoningProfile::full));

    const Json payload = parseJSON(contract.context);
    // The exact key set: none of the live-only keys (recentTranscript, recentlyShown) appear for a
    // full request.
    EXPECT_EQ(keysOf(payload),
        (std::set<std::string> { "consultantProfile", "coverage", "language", "recentlyAsked",
            "sources", "task", "workingClaims" }));
    EXPECT_EQ(payload.at("consultantProfile"), "I built intake automation for clinics.");
    EXPECT_EQ(payload.at("language"), "en");
    EXPECT_EQ(payload.at("task"), "live discovery coaching");
    // The stored form of a source: dates as seconds, absent optionals left out.
    EXPECT_EQ(payload.at("sources").at(0),
        parseJSON(R"({"id": "s1", "opportunityID": "OPP-1", "revision": 1,
        "text": "We get forty claims a day.", "channel": "meeting", "finalized": true, "createdAt": 0,
        "captureStartUptime": 0, "captureEndUptime": 1, "sessionID": "CALL", "finalizedUptime": 1.5,
        "speaker": "leadSide"})"));
    // No claims have been accepted, so every one of the six checkpoints reads missing.
    EXPECT_EQ(payload.at("coverage"),
        parseJSON(R"({"workflow": "missing", "pain": "missing", "ownership": "missing",
        "assistance": "missing", "importance": "missing", "commitment": "missing"})"));

    // The same input as deep drops the expertise profile even though consultantProfile is still
    // set.
    input.profile = ReasoningProfile::deep;
    EXPECT_FALSE(payloadOf(input).contains("consultantProfile"));
}

TEST(CoachingContract, LiveRequestSendsCompactSourcesRecentTranscriptAndLastShownCues)
{
    OpportunityState state = runningCloudCall(threeLines);
    // The window holds only s3, which leaves s1 and s2 before it for the recent transcript.
    ReasoningInput input = coachingInput(state, ReasoningProfile::live, { "s3" });
    // Eleven shown cues; only the last eight are sent, so shown 1 to shown 3 fall off (11 - 8 =
    // 3).
    for (int i = 1; i <= 11; ++i)
        input.recentlyShown.push_back(fmt::format("shown {}", i));
    const CoachContract contract = CoachRequest::contract(input);
    EXPECT_EQ(contract.instructions, CoachRequest::liveInstructions());

    const Json payload = parseJSON(contract.context);
    // The compact form keeps only id, revision, channel, text and speaker, without dates, session
    // or finalization fields.
    EXPECT_EQ(payload.at("sources"), parseJSON(R"([{"id": "s3", "revision": 1, "channel": "meeting",
        "text": "Marta reviews every claim before it goes out.", "speaker": "leadSide"}])"));
    EXPECT_EQ(payload.at("recentTranscript"), parseJSON(R"([
        {"id": "s1", "revision": 1, "channel": "meeting", "text": "We get forty claims a day.", "speaker": "leadSide"},
        {"id": "s2", "revision": 1, "channel": "meeting", "text": "Who checks them today?", "speaker": "leadSide"}])"));
    EXPECT_EQ(payload.at("recentlyShown"),
        Json({ "shown 4", "shown 5", "shown 6", "shown 7", "shown 8", "shown 9", "shown 10",
            "shown 11" }));

    // Whole-source profiles never send the live extras, even with recentlyShown still filled in
    // the input.
    for (const ReasoningProfile profile : { ReasoningProfile::full, ReasoningProfile::deep }) {
        input.profile = profile;
        const Json whole = payloadOf(input);
        EXPECT_FALSE(whole.contains("recentlyShown"));
        EXPECT_FALSE(whole.contains("recentTranscript"));
    }
}

// A note source has no speaker, so the key is left out rather than written empty; once set, even
// Speaker::unknown is written by its name.
TEST(CoachingContract, CompactSourceLeavesAnAbsentSpeakerOut)
{
    Source source = test::noteSource("n1", "A note");
    EXPECT_EQ(CoachRequest::compactSource(source),
        parseJSON(R"({"id": "n1", "revision": 1, "channel": "note", "text": "A note"})"));
    source.speaker = Speaker::unknown;
    EXPECT_EQ(CoachRequest::compactSource(source).at("speaker"), "unknown");
}

TEST(CoachingContract, RecentTranscriptStopsAtTheFirstEntryThatDoesNotFit)
{
    // s2 (just before the window) has 3,001 characters: nothing is sent, although s1 is short.
    OpportunityState state = runningCloudCall({ "Short.", test::textOfLength(3'001), "Now." });
    // The walk goes backward from the window and ends at s2, which does not fit, so s1 is never
    // reached and the list is empty.
    EXPECT_EQ(
        payloadOf(coachingInput(state, ReasoningProfile::live, { "s3" })).at("recentTranscript"),
        Json::array());

    // Echoes and unfinished lines are skipped, not ended on.
    state = runningCloudCall({ "Kept line.", "An echo.", "Still typing", "Now." });
    // s2 is an echo and s3 is unfinished; walking back from the window piece s4 skips both and
    // takes s1 as the only entry.
    state.sources[1].probableEcho = true;
    state.sources[2].finalized = false;
    const Json transcript
        = payloadOf(coachingInput(state, ReasoningProfile::live, { "s4" })).at("recentTranscript");
    ASSERT_EQ(transcript.size(), 1U);
    EXPECT_EQ(transcript.at(0).at("id"), "s1");
}

// With no state source matching the window piece, the walk starts from the last state source, so
// both s1 and s2 are sent, oldest first.
TEST(CoachingContract, RecentTranscriptStartsFromTheEndWhenNoWindowSourceIsListed)
{
    OpportunityState state = runningCloudCall({ "One.", "Two." });
    ReasoningInput input = coachingInput(state, ReasoningProfile::live, { "s2" });
    // The window piece is a source the state does not list (a copy made for this request).
    input.window.sources[0].id = "elsewhere";
    input.allowedIDs.insert("elsewhere");
    const Json transcript = payloadOf(input).at("recentTranscript");
    ASSERT_EQ(transcript.size(), 2U);
    EXPECT_EQ(transcript.at(1).at("id"), "s2");
}

// An echo is dropped from a default window, but naming it in the window is a refusal, not a silent
// drop.
TEST(CoachingContract, EchoSourcesAreTakenOutOfTheWindow)
{
    OpportunityState state = runningCloudCall({ "Clean line.", "Echoed line." });
    state.sources[1].probableEcho = true;
    const Json payload = payloadOf(coachingInput(state, ReasoningProfile::live));
    ASSERT_EQ(payload.at("sources").size(), 1U);
    EXPECT_EQ(payload.at("sources").at(0).at("id"), "s1");

    test::expectErrorKind<EngineError>(
        [&] {
            return CoachRequest::contract(coachingInput(state, ReasoningProfile::live, { "s2" }));
        },
        EngineError::Kind::invalidSource);
}

// Each case breaks one scope rule on an otherwise valid live input, and every one must end in
// invalidSource.
TEST(CoachingContract, RefusesWindowsOutsideTheScope)
{
    const OpportunityState state = runningCloudCall(threeLines);
    // A plain function pointer is enough because each lambda captures nothing.
    struct ScopeCase {
        const char* name;
        void (*change)(ReasoningInput&);
    };
    const ScopeCase cases[] = {
        { "empty window", [](ReasoningInput& input) { input.window = {}; } },
        { "nothing allowed", [](ReasoningInput& input) { input.allowedIDs.clear(); } },
        { "source not allowed", [](ReasoningInput& input) { input.allowedIDs.erase("s2"); } },
        { "another opportunity",
            [](ReasoningInput& input) { input.window.sources[0].opportunityID = "OPP-2"; } },
        { "not finalized",
            [](ReasoningInput& input) { input.window.sources[2].finalized = false; } },
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReasoningInput input = coachingInput(state, ReasoningProfile::live);
        c.change(input);
        test::expectErrorKind<EngineError>(
            [&] { return CoachRequest::contract(input); }, EngineError::Kind::invalidSource);
    }
}

// Apart from the active call, only a live request may still be built while the call is finalizing;
// every other listed case must fail with notAuthorized.
TEST(CoachingContract, OnlyARunningCloudCallMaySend)
{
    // accepted tells whether contract must return normally or fail with notAuthorized.
    struct CallCase {
        const char* name;
        ReasoningProfile profile;
        void (*change)(OpportunityState&);
        bool accepted;
    };
    const CallCase cases[] = {
        { "live while active", ReasoningProfile::live, [](OpportunityState&) {}, true },
        { "live while finalizing", ReasoningProfile::live,
            [](OpportunityState& s) { s.phase = ProcessingPhase::finalizing; }, true },
        { "plan while finalizing", ReasoningProfile::plan,
            [](OpportunityState& s) { s.phase = ProcessingPhase::finalizing; }, false },
        { "pick while finalizing", ReasoningProfile::pick,
            [](OpportunityState& s) { s.phase = ProcessingPhase::finalizing; }, false },
        { "full while paused", ReasoningProfile::full,
            [](OpportunityState& s) { s.phase = ProcessingPhase::paused; }, false },
        { "demo", ReasoningProfile::full, [](OpportunityState& s) { s.isDemo = true; }, false },
        { "deleted", ReasoningProfile::full, [](OpportunityState& s) { s.deleted = true; }, false },
        { "manual mode", ReasoningProfile::deep,
            [](OpportunityState& s) { s.mode = ProcessingMode::manual; }, false },
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh running call for each case, so one change never leaks into the next.
        OpportunityState state = runningCloudCall(threeLines);
        c.change(state);
        const ReasoningInput input = coachingInput(state, c.profile);
        if (c.accepted)
            EXPECT_NO_THROW((void)CoachRequest::contract(input));
        else
            test::expectErrorKind<GeminiError>(
                [&] { return CoachRequest::contract(input); }, GeminiError::Kind::notAuthorized);
    }
}

// The limit counts characters, not bytes: 16,000 accented letters are 48,000 bytes and still pass,
// while one more letter gives contextTooLarge.
TEST(CoachingContract, WindowSourceLengthIsLimitedTo16000Characters)
{
    // "é" written as e and a combining accent is one character of three bytes.
    std::string accented;
    for (int i = 0; i < 16'000; ++i)
        accented += "e\u0301";
    EXPECT_NO_THROW((void)CoachRequest::contract(
        coachingInput(runningCloudCall({ accented }), ReasoningProfile::full)));
    test::expectErrorKind<GeminiError>(
        [&] {
            return CoachRequest::contract(
                coachingInput(runningCloudCall({ accented + "x" }), ReasoningProfile::full));
        },
        GeminiError::Kind::contextTooLarge);
}

// Two ineligible claims lead, one with no refs and one citing a source that is not allowed; of the
// 20 fully allowed claims the last 16 are sent, so c00 to c03 fall off (20 - 16 = 4).
TEST(CoachingContract, WorkingClaimsAreTheLastSixteenFullyAllowedCitedClaims)
{
    OpportunityState state = runningCloudCall(threeLines);
    state.sources.push_back(test::noteSource("hidden", "A private note"));
    const SourceRef allowed = test::ref("s1", 1, "forty claims");
    const SourceRef hidden = test::ref("hidden", 1, "private note");
    state.accepted.push_back(test::claim("uncited", Checkpoint::workflow, {}));
    state.accepted.push_back(test::claim("mixed", Checkpoint::workflow, { allowed, hidden }));
    for (int i = 0; i < 20; ++i)
        state.accepted.push_back(
            test::claim(fmt::format("c{:02}", i), Checkpoint::pain, { allowed }));
    ReasoningInput input = coachingInput(state, ReasoningProfile::full, { "s1", "s2", "s3" });
    // The note stays in the state but is no longer allowed, which makes the mixed claim only
    // partly allowed.
    input.allowedIDs.erase("hidden");

    const Json claims = payloadOf(input).at("workingClaims");
    ASSERT_EQ(claims.size(), 16U);
    EXPECT_EQ(claims.front().at("id"), "c04");
    EXPECT_EQ(claims.back().at("id"), "c19");
    // The sent claim form, with the defaults test::claim gives: attribution customerReport and
    // sufficient false.
    EXPECT_EQ(claims.front(),
        parseJSON(R"({"id": "c04", "revision": 1, "checkpoint": "pain", "text": "A statement",
        "refs": [{"id": "s1", "revision": 1, "quote": "forty claims"}], "attribution": "customerReport",
        "sufficient": false})"));
}

// The history holds one local cue without refs, one model cue without refs, one model cue citing
// an unknown source and twelve cited model cues.
TEST(CoachingContract, RecentlyAskedKeepsLocalCuesAndFullyAllowedModelCues)
{
    OpportunityState state = runningCloudCall(threeLines);
    const SourceRef allowed = test::ref("s1", 1, "forty claims");
    std::vector<Cue> history;
    history.push_back(test::cue("local", Checkpoint::workflow, {}, "local-rule-volume-s1@1"));
    history.back().text = "Local question";
    history.push_back(test::cue("uncited", Checkpoint::workflow, {}, "model-workflow-1"));
    history.back().text = "Uncited model question";
    history.push_back(test::cue(
        "outside", Checkpoint::workflow, { test::ref("gone", 1, "x") }, "model-workflow-2"));
    history.back().text = "Model question citing a hidden source";
    for (int i = 0; i < 12; ++i) {
        history.push_back(test::cue(
            fmt::format("q{}", i), Checkpoint::pain, { allowed }, fmt::format("model-pain-{}", i)));
        history.back().text = fmt::format("Question {}", i);
    }
    state.questionHistory = history;
    // Only the last eight eligible cues are sent, so with twelve cited model cues after it the
    // local cue is pushed out too.
    Json asked = payloadOf(coachingInput(state, ReasoningProfile::full)).at("recentlyAsked");
    EXPECT_EQ(asked,
        Json({ "Question 4", "Question 5", "Question 6", "Question 7", "Question 8", "Question 9",
            "Question 10", "Question 11" }));

    // Keeping the first three cues leaves the local one as the only eligible cue: an uncited model
    // cue and one citing a source outside the scope are both left out.
    state.questionHistory->resize(3);
    asked = payloadOf(coachingInput(state, ReasoningProfile::full)).at("recentlyAsked");
    EXPECT_EQ(asked, Json({ "Local question" }));
}

TEST(CoachingContract, CurrentQuestionIsTheCueTheModelMaySee)
{
    OpportunityState state = runningCloudCall(threeLines);
    // The cue cites s3, which the default live input allows, so it is sent with only its id and
    // text.
    state.cue = test::cue("CUE-1", Checkpoint::ownership, { test::ref("s3", 1, "Marta reviews") },
        "model-ownership-1");
    state.cue->text = "Who else reviews them?";
    ReasoningInput input = coachingInput(state, ReasoningProfile::live);
    EXPECT_EQ(payloadOf(input).at("currentQuestion"),
        parseJSON(R"({"id": "CUE-1", "text": "Who else reviews them?"})"));

    // With only s1 allowed, the cue's ref to s3 falls outside the scope and currentQuestion is
    // left out instead of being refused.
    input = coachingInput(state, ReasoningProfile::live, { "s1" });
    input.allowedIDs = { "s1" };
    EXPECT_FALSE(payloadOf(input).contains("currentQuestion"));
}

TEST(CoachingContract, LanguageAndTaskFollowTheInput)
{
    OpportunityState state = runningCloudCall(threeLines);
    state.language = Language::spanish;
    ReasoningInput input = coachingInput(state, ReasoningProfile::full);
    // The recap flag switches the task label away from live discovery coaching.
    input.recap = true;
    const Json payload = payloadOf(input);
    EXPECT_EQ(payload.at("language"), "es");
    EXPECT_EQ(payload.at("task"), "post-call recommendations");
}

// A plan request carries neither previous part until one exists; stored call notes are sent as
// previousNotes, and once a plan exists it replaces them as previousPlan.
TEST(CoachingContract, PlanRequestCarriesThePreviousPlanOrElseThePreviousNotes)
{
    OpportunityState state = runningCloudCall(threeLines);
    ReasoningInput input = coachingInput(state, ReasoningProfile::plan);
    input.consultantProfile = "Intake automation";
    Json payload = payloadOf(input);
    EXPECT_EQ(CoachRequest::contract(input).instructions, CoachRequest::planInstructions());
    EXPECT_EQ(payload.at("consultantProfile"), "Intake automation");
    EXPECT_FALSE(payload.contains("previousPlan"));
    EXPECT_FALSE(payload.contains("previousNotes"));

    CallNotes notes;
    notes.sessionID = "CALL";
    notes.gaps = { "Who signs off" };
    state.callNotes = std::vector<CallNotes> { notes };
    payload = payloadOf(coachingInput(state, ReasoningProfile::plan));
    // Notes are sent with empty lists for parts that were never filled rather than with those keys
    // left out.
    EXPECT_EQ(payload.at("previousNotes"), parseJSON(R"({"leadProfile": [],
        "problem": {"suspected": [], "confirmed": [], "refs": []}, "gaps": ["Who signs off"]})"));

    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves = { PlanMove { "m1", Checkpoint::ownership, "Who reviews the claims?",
        "Owner unknown", "now", { test::ref("s3", 1, "Marta reviews") } } };
    state.callPlan = plan;
    payload = payloadOf(coachingInput(state, ReasoningProfile::plan));
    EXPECT_FALSE(payload.contains("previousNotes"));
    EXPECT_EQ(payload.at("previousPlan").at("moves").at(0).at("id"), "m1");
}

// The live schema uses upper-case type names and nullable flags; optional parts such as
// keepCurrentQuestion and operation are left out of required.
TEST(CoachingSchema, LiveSchemaIsWrittenInTheContractDialect)
{
    const Json refs = parseJSON(R"({"type": "ARRAY", "maxItems": 4, "items": {"type": "OBJECT",
        "properties": {"id": {"type": "STRING"}, "revision": {"type": "INTEGER"}, "quote": {"type": "STRING"}},
        "required": ["id", "revision", "quote"]}})");
    const Json checkpoint = parseJSON(R"({"type": "STRING",
        "enum": ["workflow", "pain", "ownership", "assistance", "importance", "commitment"]})");
    // The shared checkpoint and refs parts appear as null here and are filled in below, so each is
    // written once.
    Json expected
        = parseJSON(R"({"type": "OBJECT", "required": ["question", "observations"], "properties": {
        "question": {"type": "OBJECT", "nullable": true, "required": ["checkpoint", "text", "why", "refs"],
            "properties": {"checkpoint": null, "text": {"type": "STRING"}, "why": {"type": "STRING"}, "refs": null}},
        "keepCurrentQuestion": {"type": "BOOLEAN", "nullable": true},
        "answeredQuestion": {"type": "OBJECT", "nullable": true, "required": ["cueID", "refs"],
            "properties": {"cueID": {"type": "STRING"}, "refs": null}},
        "observations": {"type": "ARRAY", "maxItems": 6, "items": {"type": "OBJECT",
            "required": ["checkpoint", "sourceID", "sourceRevision", "quote"],
            "properties": {"checkpoint": null, "sourceID": {"type": "STRING"}, "sourceRevision": {"type": "INTEGER"},
                "quote": {"type": "STRING"},
                "operation": {"type": "STRING", "enum": ["add", "replace", "contest", "withdraw"]},
                "targetClaimID": {"type": "STRING", "nullable": true}}}}}})");
    // A reference, so the assignments below edit expected in place.
    Json& properties = expected.at("properties");
    properties.at("question").at("properties").at("checkpoint") = checkpoint;
    properties.at("question").at("properties").at("refs") = refs;
    properties.at("answeredQuestion").at("properties").at("refs") = refs;
    properties.at("observations").at("items").at("properties").at("checkpoint") = checkpoint;
    EXPECT_EQ(CoachRequest::responseSchema(ReasoningProfile::live), expected);
}

// Whole-source and plan profiles each list their own required parts and observation cap, while
// answeredQuestion is present in every profile.
TEST(CoachingSchema, EachProfileRequiresItsOwnParts)
{
    struct SchemaCase {
        ReasoningProfile profile;
        Json required;
        int maxObservations;
    };
    const SchemaCase cases[] = {
        { ReasoningProfile::full, Json({ "observations", "question", "recommendations" }), 10 },
        { ReasoningProfile::deep, Json({ "observations", "question", "recommendations" }), 10 },
        { ReasoningProfile::plan, Json({ "observations", "plan" }), 6 },
    };
    for (const SchemaCase& c : cases) {
        // rawValue gives the profile's string form for the trace label.
        SCOPED_TRACE(std::string(rawValue(c.profile)));
        const Json schema = CoachRequest::responseSchema(c.profile);
        EXPECT_EQ(schema.at("required"), c.required);
        EXPECT_EQ(schema.at("properties").at("observations").at("maxItems"), c.maxObservations);
        EXPECT_TRUE(schema.at("properties").contains("answeredQuestion"));
    }
    const Json full = CoachRequest::responseSchema(ReasoningProfile::full);
    EXPECT_EQ(full.at("properties").at("recommendations").at("maxItems"), 3);
    EXPECT_EQ(full.at("properties").at("recommendations").at("items").at("required"),
        Json({ "title", "approach", "humanReview", "valueHypothesis", "validation", "alternatives",
            "refs" }));
    // The plan part must equal planSchema built from the same refs and checkpoint schemas used
    // elsewhere in the answer.
    EXPECT_EQ(CoachRequest::responseSchema(ReasoningProfile::plan).at("properties").at("plan"),
        CoachRequest::planSchema(CoachRequest::refsSchema(), CoachRequest::checkpointSchema()));
}

} // namespace
} // namespace norvail
