/*
 * Drives the engine's Analysis command through EngineHarness and checks which results it refuses
 * and what an accepted one changes in the opportunity state. callState and analysis build a
 * matching baseline: an active call with lines S1 and M1, and a result of the same generation
 * citing both at revision 1. Each test or table row alters one piece of that baseline before
 * sending. Refusals go through expectRefused with the expected error kind. Accepted results are
 * read back from harness.state(), covering stored insights and proposals, analyzed keys, the shown
 * cue, the call plan and the per-session call notes.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

// An active call with a lead line "S1" and a consultant line "M1", nothing else.
OpportunityState callState()
{
    // S1 comes first and M1 second, which is why later tests reach them as sources[0] and
    // sources[1].
    return test::activeCallState(
        { test::callLine("S1", test::sampleLeadLine, Channel::meeting, 1.0),
            test::callLine("M1", test::sampleOwnerLine, Channel::microphone, 2.0) });
}

// An analysis that fits `callState()` as it is: same generation, revisions and opportunity.
AnalysisResult analysis(std::vector<Proposal> proposals = {})
{
    AnalysisResult result;
    result.proposals = std::move(proposals);
    result.insights.opportunityID = test::sampleOpportunityID;
    result.insights.generation = test::sampleGeneration;
    result.generation = test::sampleGeneration;
    // Keys take the form id@revision; the gate table shows a key passes only when it names a
    // finalized, current revision of a known source.
    result.keys = { "S1@1", "M1@1" };
    return result;
}

Recommendation recommendation(std::vector<SourceRef> refs)
{
    Recommendation made;
    made.id = "R1";
    made.title = "Read invoices";
    // Callers pass the citations, so the tables can try an empty list, an unsaid quote and a
    // grounded one.
    made.refs = std::move(refs);
    return made;
}

CallPlan plan(std::string id, std::string generation)
{
    CallPlan made;
    made.id = std::move(id);
    made.generation = std::move(generation);
    // This createdAt of 123.0 reappears as the updatedAt of the call notes written from the plan.
    made.createdAt = 123.0;
    made.leadProfile
        = { CallPlan::Fact { "Retypes invoices", { test::ref("S1", 1, "forty invoices") } } };
    made.problem = CallPlan::Problem { { "Manual entry" }, {},
        { test::ref("S1", 1, test::sampleLeadLine) } };
    // The gaps do not depend on id or generation, which lets the finalizing test compare against
    // plan("X", "Y").gaps.
    made.gaps = { "Who approves new suppliers?" };
    made.moves = { PlanMove { "MOVE-1", Checkpoint::pain, "How long does one invoice take?",
        "Size the pain", "After volumes", { test::ref("S1", 1, "forty invoices") } } };
    made.interest = CallPlan::Interest { InterestLevel::some, { "Asked about pricing" }, {} };
    return made;
}

TEST(AnalysisCommand, GatesInTheirOrder)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, AnalysisResult&)> change;
        Kind kind;
    };
    // Rows refuse in three tiers: generation, insight ownership and phase give unauthorized,
    // revisions give staleProposal, and keys or citations give invalidSource. Rows that break two
    // gates at once pin the order; the generation-before-revisions row sets a wrong generation and
    // working revision 9 and still gets unauthorized.
    const Case cases[] = {
        { "another generation", [](auto&, auto& r) { r.generation = "GEN-0"; },
            Kind::unauthorized },
        { "insights of another generation", [](auto&, auto& r) { r.insights.generation = "GEN-0"; },
            Kind::unauthorized },
        { "insights of another opportunity",
            [](auto&, auto& r) { r.insights.opportunityID = "OPP-2"; }, Kind::unauthorized },
        { "stopped", [](auto& s, auto&) { s.phase = ProcessingPhase::stopped; },
            Kind::unauthorized },
        { "paused", [](auto& s, auto&) { s.phase = ProcessingPhase::paused; }, Kind::unauthorized },
        { "generation before revisions",
            [](auto&, auto& r) {
                r.generation = "GEN-0";
                r.workingRevision = 9;
            },
            Kind::unauthorized },
        { "older accepted revision", [](auto& s, auto&) { s.acceptedRevision = 1; },
            Kind::staleProposal },
        { "older working revision", [](auto&, auto& r) { r.workingRevision = 1; },
            Kind::staleProposal },
        { "revisions before citations",
            [](auto&, auto& r) {
                // Here a stale working revision meets an unknown key, and staleProposal wins, so
                // revisions are checked before citations.
                r.workingRevision = 1;
                r.keys = { "NONE@1" };
            },
            Kind::staleProposal },
        { "key of no source", [](auto&, auto& r) { r.keys = { "NONE@1" }; }, Kind::invalidSource },
        { "key of an unfinalized source",
            [](auto& s, auto& r) {
                // An unfinalized line cannot be cited, even at its only revision.
                Source partial = test::callLine("U1", "Still speaking", Channel::meeting, 3.0);
                partial.finalized = false;
                s.sources.push_back(partial);
                r.keys = { "U1@1" };
            },
            Kind::invalidSource },
        { "key of a replaced revision",
            [](auto& s, auto& r) {
                // Adding revision 2 of S1 makes S1@1 a replaced revision, which is refused though
                // the source still exists.
                Source corrected = s.sources[0];
                corrected.revision = 2;
                s.sources.push_back(corrected);
                r.keys = { "S1@1" };
            },
            Kind::invalidSource },
        { "piece key of a short source", [](auto&, auto& r) { r.keys = { "S1@1#0" }; },
            Kind::invalidSource },
        { "recommendation without citations",
            [](auto&, auto& r) { r.insights.recommendations = { recommendation({}) }; },
            Kind::invalidSource },
        { "recommendation quoting what was not said",
            [](auto&, auto& r) {
                // The word fifty does not occur in S1, so the quote is ungrounded, while the
                // passing table's forty is accepted.
                r.insights.recommendations = { recommendation({ test::ref("S1", 1, "fifty") }) };
            },
            Kind::invalidSource },
        { "question quoting another revision",
            [](auto&, auto& r) {
                // S1 exists only at revision 1 here, so a citation of revision 2 is refused.
                r.insights.question = ModelQuestion { Checkpoint::pain, "How many?",
                    { test::ref("S1", 2, "forty") }, {} };
            },
            Kind::invalidSource },
        { "answered without quotes",
            [](auto&, auto& r) {
                // An answer naming the cue must carry quotes; an empty list is refused.
                r.answered = AnalysisResult::Answer { "CUE", {} };
            },
            Kind::invalidSource },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state and result per row keep one row's change from leaking into the next, and
        // the harness is built after the change so it starts from the altered state.
        OpportunityState state = callState();
        AnalysisResult result = analysis();
        c.change(state, result);
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine, commands::Analysis { result }, c.kind);
    }
}

TEST(AnalysisCommand, WindowKeysCitationsAndPhasesThatPass)
{
    // Four thousand letters plus a tail make one line long enough to have a second piece for
    // LONG@1#1 to name, whereas the gate table refuses the piece key S1@1#0 on the short line S1.
    const std::string longText = std::string(4'000, 'a') + " and then some more";
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, AnalysisResult&)> change;
    };
    // Each row breaks no gate: empty keys, an uncited question, a quote S1 really contains, a
    // piece key of a long line, and the finalizing phase, which passes where paused and stopped
    // are refused.
    const Case cases[] = {
        { "no keys at all", [](auto&, auto& r) { r.keys.clear(); } },
        { "question without citations",
            [](auto&, auto& r) {
                r.insights.question = ModelQuestion { Checkpoint::pain, "How many?", {}, {} };
            } },
        { "grounded recommendation",
            [](auto&, auto& r) {
                r.insights.recommendations = { recommendation({ test::ref("S1", 1, "forty") }) };
            } },
        { "second piece of a long line",
            [&](auto& s, auto& r) {
                s.sources.push_back(test::callLine("LONG", longText, Channel::meeting, 3.0));
                r.keys = { "LONG@1#1" };
            } },
        { "while finalizing", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = callState();
        AnalysisResult result = analysis();
        c.change(state, result);
        test::EngineHarness harness(state);
        harness.send(commands::Analysis { result });
        ASSERT_TRUE(harness.state().insights);
        EXPECT_EQ(harness.state().insights->recommendations, result.insights.recommendations);
        // analyzedKeys becomes exactly the result's keys as a set, so the no-keys row leaves an
        // empty set rather than no set at all.
        EXPECT_EQ(harness.state().analyzedKeys,
            std::set<std::string>(result.keys.begin(), result.keys.end()));
    }
}

TEST(AnalysisCommand, ProposalsRaiseTheWorkingRevisionAndTheInsightsCarryIt)
{
    OpportunityState state = callState();
    // A key from an earlier analysis stays, and the new keys are added to it rather than replacing
    // it.
    state.analyzedKeys = std::set<std::string> { "OLD@1" };
    test::EngineHarness harness(state);
    const std::vector<Proposal> proposals
        = { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine),
              test::quotedProposal("P2", "C2", "M1", test::sampleOwnerLine) };
    harness.send(commands::Analysis { analysis(proposals) });
    EXPECT_EQ(harness.state().proposals.size(), 2U);
    // Two stored proposals take the working revision to 2, and the insights are stamped with that
    // value; in the echo test one kept proposal gives 1.
    EXPECT_EQ(harness.state().workingRevision, 2);
    ASSERT_TRUE(harness.state().insights);
    EXPECT_EQ(harness.state().insights->workingRevision, 2);
    EXPECT_EQ(harness.state().analyzedKeys, (std::set<std::string> { "OLD@1", "S1@1", "M1@1" }));
}

TEST(AnalysisCommand, ARefusedProposalLeavesNothingOfTheAnalysis)
{
    OpportunityState state = callState();
    test::EngineHarness harness(state);
    AnalysisResult result = analysis({ test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine),
        test::quotedProposal("P2", "C2", "M1", "not said") });
    result.insights.question = ModelQuestion { Checkpoint::pain, "How many?", {}, {} };
    test::expectRefused(harness.engine, commands::Analysis { result }, Kind::invalidSource);
    // Even the valid question of the same result is not stored and no keys are recorded; the
    // refusal leaves these fields absent.
    EXPECT_FALSE(harness.state().insights);
    EXPECT_FALSE(harness.state().analyzedKeys);
}

TEST(AnalysisCommand, EchoCitationsAreDroppedBeforeTheChecks)
{
    OpportunityState state = callState();
    state.sources[1].probableEcho = true;
    test::EngineHarness harness(state);
    AnalysisResult result = analysis({ test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine),
        test::quotedProposal("P2", "C2", "M1", test::sampleOwnerLine) });
    // Ungrounded by the echo flag, but dropped before the grounding test.
    result.insights.recommendations = { recommendation({ test::ref("M1", 1, "Finance") }) };
    harness.send(commands::Analysis { result });
    // P2 quotes the echo line M1 and is dropped rather than refused, so only P1 is stored.
    ASSERT_EQ(harness.state().proposals.size(), 1U);
    EXPECT_EQ(harness.state().proposals[0].id, "P1");
    // The recommendation's only citation pointed at M1, so once that citation is dropped the
    // recommendation goes too, although an uncited recommendation is otherwise refused.
    EXPECT_TRUE(harness.state().insights->recommendations.empty());
    EXPECT_EQ(harness.state().insights->workingRevision, 1);
}

TEST(AnalysisCommand, TheAnsweredCueIsMarkedAndRetired)
{
    OpportunityState state = callState();
    state.cue = test::offeredCue(
        "CUE", "model-pain-1", { test::ref("S1", 1, "forty") }, Checkpoint::pain);
    test::EngineHarness harness(state);
    AnalysisResult result = analysis();
    result.answered
        = AnalysisResult::Answer { "CUE", { test::ref("S1", 1, test::sampleLeadLine) } };
    // Answered wins over the keep key.
    result.keepCueKey = "model-pain-1";
    harness.send(commands::Analysis { result });
    ASSERT_TRUE(harness.state().cue);
    // An answered cue stays shown with lifecycle answered and no kept count although a keep key
    // was sent, and its key joins retiredCueKeys.
    EXPECT_EQ(harness.state().cue->lifecycle, CueLifecycle::answered);
    EXPECT_FALSE(harness.state().cue->keptCount);
    EXPECT_TRUE(harness.state().retiredCueKeys.contains("model-pain-1"));
}

// One row of the kept-cue table: the shown cue's key, lifecycle and manual flag, plus the retire
// and keep keys sent with each of two identical analyses.
struct KeptCueCase {
    const char* name;
    std::string shownKey;
    CueLifecycle lifecycle;
    std::optional<bool> manual;
    std::optional<std::string> retireKey;
    std::optional<std::string> keepKey;
    // The shown cue's kept count after one and after two analyses; nothing once it is cleared.
    std::optional<std::int64_t> afterFirst;
    std::optional<std::int64_t> afterSecond;
    // True when the first analysis already removes the cue, as for a retired model cue.
    bool clearedAtFirst = false;
};

const std::vector<KeptCueCase>& keptCueCases()
{
    // A model cue kept twice is cleared, while a local or manual cue keeps counting. A retire key
    // clears only a displayed, non-manual model cue; pinned cues ignore both keys, and for a local
    // cue the retire key is ignored and the keep key applies.
    static const std::vector<KeptCueCase> cases = {
        { "model cue kept once, cleared at the second keep", "model-pain-1",
            CueLifecycle::displayed, std::nullopt, std::nullopt, "model-pain-1", 1, std::nullopt },
        { "local cue's count keeps rising", "local-rule-pain-1", CueLifecycle::displayed,
            std::nullopt, std::nullopt, "local-rule-pain-1", 1, 2 },
        { "manual model cue's count keeps rising", "model-pain-1", CueLifecycle::displayed, true,
            std::nullopt, "model-pain-1", 1, 2 },
        { "retired model cue cleared", "model-pain-1", CueLifecycle::displayed, std::nullopt,
            "model-pain-1", std::nullopt, std::nullopt, std::nullopt, true },
        { "retire key of a pinned cue changes nothing", "model-pain-1", CueLifecycle::pinned,
            std::nullopt, "model-pain-1", std::nullopt, std::nullopt, std::nullopt },
        { "retire key of a manual cue changes nothing", "model-pain-1", CueLifecycle::displayed,
            true, "model-pain-1", std::nullopt, std::nullopt, std::nullopt },
        { "retired local cue is kept instead", "local-rule-pain-1", CueLifecycle::displayed,
            std::nullopt, "local-rule-pain-1", "local-rule-pain-1", 1, 2 },
        { "keep key of another cue changes nothing", "model-pain-1", CueLifecycle::displayed,
            std::nullopt, std::nullopt, "model-pain-2", std::nullopt, std::nullopt },
        { "a pinned cue is not kept", "model-pain-1", CueLifecycle::pinned, std::nullopt,
            std::nullopt, "model-pain-1", std::nullopt, std::nullopt },
    };
    return cases;
}

TEST(AnalysisCommand, KeptCueRule)
{
    for (const KeptCueCase& c : keptCueCases()) {
        SCOPED_TRACE(c.name);
        OpportunityState state = callState();
        state.cue = test::offeredCue(
            "CUE", c.shownKey, { test::ref("S1", 1, "forty") }, Checkpoint::pain);
        // The lifecycle and manual flag are set after offeredCue so that each row can vary them.
        state.cue->lifecycle = c.lifecycle;
        state.cue->manual = c.manual;
        // With the call ended the local rules no longer judge local cues against newer lines.
        state.sessions->back().endedAt = 5.0;
        test::EngineHarness harness(state);
        AnalysisResult result = analysis();
        result.retireCueKey = c.retireKey;
        result.keepCueKey = c.keepKey;

        harness.send(commands::Analysis { result });
        if (c.clearedAtFirst) {
            EXPECT_FALSE(harness.state().cue);
            continue;
        }
        ASSERT_TRUE(harness.state().cue);
        EXPECT_EQ(harness.state().cue->keptCount, c.afterFirst);
        EXPECT_EQ(harness.state().cue->lifecycle, c.lifecycle);

        harness.send(commands::Analysis { result });
        // A row expects clearing at the second send when its keep key names the shown cue, the
        // first send counted, and no second count is listed; for the first row that is
        // model-pain-1, 1 and nullopt. The pinned row has a matching keep key but no first count,
        // so it is not cleared.
        const bool clearedAtSecond
            = c.keepKey && *c.keepKey == c.shownKey && c.afterFirst && !c.afterSecond;
        if (clearedAtSecond) {
            EXPECT_FALSE(harness.state().cue);
            continue;
        }
        ASSERT_TRUE(harness.state().cue);
        // Rows with no second count expect the first value to stand, which for the rows that
        // change nothing is still no count.
        EXPECT_EQ(harness.state().cue->keptCount, c.afterSecond ? c.afterSecond : c.afterFirst);
    }
}

TEST(AnalysisCommand, APlanIsTakenOverWhileActiveAndWritesTheCallNotes)
{
    OpportunityState state = callState();
    QuickPick stalePick;
    stalePick.generation = test::sampleGeneration;
    // A quick pick of the current generation is present before the plan arrives, and taking over
    // the plan removes it.
    state.quickPick = stalePick;
    CallNotes earlier;
    earlier.sessionID = "EARLIER";
    CallNotes replaced;
    replaced.sessionID = test::sampleCallID;
    replaced.gaps = { "old gap" };
    // The current call's notes sit first and another session's second, so the expected order shows
    // the replaced entry moving to the end.
    state.callNotes = std::vector<CallNotes> { replaced, earlier };
    test::EngineHarness harness(state);

    AnalysisResult result = analysis();
    CallPlan taken = plan("PLAN-2", test::sampleGeneration);
    // The reviewed quotes are given as a list and come back in the notes as a set.
    taken.reviewedRefs = { test::ref("M1", 1, "Finance") };
    result.plan = taken;
    harness.send(commands::Analysis { result });

    EXPECT_EQ(harness.state().callPlan, taken);
    EXPECT_FALSE(harness.state().quickPick);
    CallNotes expected;
    expected.sessionID = test::sampleCallID;
    expected.updatedAt = 123.0;
    expected.leadProfile = taken.leadProfile;
    expected.problem = taken.problem;
    expected.interest = taken.interest;
    expected.gaps = taken.gaps;
    expected.reviewedRefs = std::set<SourceRef> { test::ref("M1", 1, "Finance") };
    EXPECT_EQ(harness.state().callNotes, (std::vector<CallNotes> { earlier, expected }))
        << "the call's notes are replaced and move to the end";

    // The same plan again replaces the notes; it does not add a second entry.
    AnalysisResult again = analysis();
    again.plan = plan("PLAN-3", test::sampleGeneration);
    harness.send(commands::Analysis { again });
    ASSERT_EQ(harness.state().callNotes->size(), 2U);
    EXPECT_FALSE(harness.state().callNotes->back().reviewedRefs) << "no reviewed quotes: absent";
}

TEST(AnalysisCommand, WhileFinalizingOnlyTheCallNotesAreWritten)
{
    OpportunityState state = callState();
    state.phase = ProcessingPhase::finalizing;
    test::EngineHarness harness(state);
    AnalysisResult result = analysis();
    result.plan = plan("PLAN-2", test::sampleGeneration);
    harness.send(commands::Analysis { result });
    // In the finalizing phase the plan itself is not taken, but its notes still go into a single
    // entry for the call.
    EXPECT_FALSE(harness.state().callPlan);
    ASSERT_TRUE(harness.state().callNotes);
    ASSERT_EQ(harness.state().callNotes->size(), 1U);
    EXPECT_EQ(harness.state().callNotes->at(0).gaps, plan("X", "Y").gaps);
}

TEST(AnalysisCommand, AWithheldPlanOrOneOfAnotherGenerationWritesNoPlan)
{
    struct Case {
        const char* name;
        bool asNotesPlan;
        const char* generation;
        bool notes;
    };
    // A withheld plan arrives as notesPlan with planWithheld set and still writes notes, while a
    // plan of another generation writes neither a plan nor notes, whichever field carries it.
    const Case cases[] = {
        { "withheld plan", true, test::sampleGeneration, true },
        { "plan of another generation", false, "GEN-0", false },
        { "notes plan of another generation", true, "GEN-0", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness harness(callState());
        AnalysisResult result = analysis();
        if (c.asNotesPlan) {
            result.notesPlan = plan("PLAN-2", c.generation);
            result.planWithheld = true;
        } else {
            result.plan = plan("PLAN-2", c.generation);
        }
        harness.send(commands::Analysis { result });
        EXPECT_FALSE(harness.state().callPlan);
        EXPECT_EQ(harness.state().callNotes.has_value(), c.notes);
    }
}

TEST(AnalysisCommand, NotesNeedACallSession)
{
    OpportunityState state = callState();
    // With no sessions the notes have no call to attach to, yet the plan itself is still taken.
    state.sessions.reset();
    test::EngineHarness harness(state);
    AnalysisResult result = analysis();
    result.plan = plan("PLAN-2", test::sampleGeneration);
    harness.send(commands::Analysis { result });
    EXPECT_TRUE(harness.state().callPlan);
    EXPECT_FALSE(harness.state().callNotes);
}

TEST(AnalysisCommand, AQuestionRepeatingADeliveredFollowUpIsRetired)
{
    OpportunityState state = callState();
    const std::vector<SourceRef> refs { test::ref("S1", 1, test::sampleLeadLine) };
    // The shown cue comes from a local handoff rule, and the model's question then repeats it.
    state.cue
        = test::offeredCue("CUE", "local-rule-human-handoff-S1", refs, Checkpoint::assistance);
    state.cue->text = "Who checks the output before it goes out?";
    test::EngineHarness harness(state);

    AnalysisResult result = analysis();
    const ModelQuestion question { Checkpoint::assistance,
        "who checks the output before it goes out", refs, {} };
    result.insights.question = question;
    harness.send(commands::Analysis { result });
    EXPECT_TRUE(harness.state().retiredCueKeys.contains(question.deduplicationKey()));
    EXPECT_EQ(harness.state().insights->question, question) << "the question itself is kept";

    ModelQuestion other = question;
    // A question with different wording leaves its key unretired; a second harness starts from the
    // same prepared state.
    other.text = "How many invoices need a second look?";
    test::EngineHarness fresh(state);
    AnalysisResult otherResult = analysis();
    otherResult.insights.question = other;
    fresh.send(commands::Analysis { otherResult });
    EXPECT_FALSE(fresh.state().retiredCueKeys.contains(other.deduplicationKey()));
}

} // namespace
} // namespace norvail
