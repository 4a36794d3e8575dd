#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

// One whole fictional call through the engine, as the live call controller, the analysis
// controller and the coach panel would drive it, and the record it leaves.
namespace norvail {
namespace {

constexpr const char* callID = "CALL-7";
constexpr const char* volumeLine = "We get about forty invoices a week and retype every one.";
constexpr const char* questionLine = "How many invoices reach you each week?";
constexpr const char* ownerLine = "Finance owns the approval of every batch.";

CallSession startedSession()
{
    CallSession session = test::callSession(callID);
    session.startedAt = 800'000'000.0;
    session.cloudEnabled = true;
    session.noticeConfirmed = true;
    session.speakersDeclared = true;
    return session;
}

Source line(std::string id, std::string text, Channel channel, double captureEnd)
{
    const Speaker speaker = channel == Channel::meeting ? Speaker::leadSide : Speaker::consultant;
    return test::speechSource(std::move(id), std::move(text), callID, captureEnd, speaker, channel);
}

// A model cue on the shown record: its generation and working revision, expiring in 90 s.
Cue modelCue(const OpportunityState& state, std::string id, const ModelQuestion& question, Date now)
{
    Cue cue;
    cue.id = std::move(id);
    cue.checkpoint = question.checkpoint;
    cue.text = question.text;
    cue.why = question.why.value_or("");
    cue.refs = question.refs;
    cue.generation = state.generation;
    cue.workingRevision = state.workingRevision;
    cue.expiresAt = now + 90;
    cue.deduplicationKey = question.deduplicationKey();
    return cue;
}

TEST(ScriptedCall, OneWholeCallLeavesAGroundedReviewedRecord)
{
    test::EngineHarness harness(test::stateWithSources({}));
    const Date now = harness.wallClock.now();

    // Coaching starts before the call, then the call itself begins in cloud mode.
    harness.send(commands::Start { ProcessingMode::manual });
    harness.send(commands::BeginCall { ProcessingMode::cloud, startedSession() });
    ASSERT_EQ(harness.state().phase, ProcessingPhase::active);
    const std::string callGeneration = harness.state().generation;
    EXPECT_EQ(callGeneration, "00000000-0000-4000-8000-000000000002");

    // Lines from both channels; the last microphone line repeats the meeting audio.
    harness.send(
        commands::CaptureSource { line("L1", volumeLine, Channel::meeting, 10), callGeneration });
    harness.send(commands::CaptureSource {
        line("M1", questionLine, Channel::microphone, 15), callGeneration });
    harness.send(
        commands::CaptureSource { line("L2", ownerLine, Channel::meeting, 20), callGeneration });
    harness.send(
        commands::CaptureSource { line("M2", ownerLine, Channel::microphone, 21), callGeneration });
    harness.send(commands::MarkEcho { "M2" });
    // The capture controller resends a line it is unsure about: nothing changes.
    test::expectNoOp(harness.engine,
        commands::CaptureSource { line("L1", volumeLine, Channel::meeting, 10), callGeneration });

    // A cue is shown while nobody speaks, and the consultant asks it.
    const ModelQuestion volume { Checkpoint::workflow, "Who retypes the invoices today?",
        { test::ref("L1", 1, "retype every one") }, "Find the person doing the work" };
    harness.send(commands::Activity { Activity::quiet });
    const Cue asked = modelCue(harness.state(), "CUE-1", volume, now);
    harness.send(commands::Cue { asked });
    ASSERT_TRUE(harness.state().cue);
    EXPECT_EQ(harness.state().cue->id, "CUE-1");
    harness.send(commands::CueAction { "CUE-1", CueLifecycle::asked });
    // The same question offered again stays retired.
    Cue again = modelCue(harness.state(), "CUE-2", volume, now);
    test::expectNoOp(harness.engine, commands::Cue { again });

    // The model's analysis: two proposals, a question, and a plan with one move.
    AnalysisResult result;
    result.generation = callGeneration;
    result.acceptedRevision = harness.state().acceptedRevision;
    result.workingRevision = harness.state().workingRevision;
    result.keys = { "L1@1", "M1@1", "L2@1" };
    result.insights.opportunityID = test::sampleOpportunityID;
    result.insights.generation = callGeneration;
    result.insights.question
        = ModelQuestion { Checkpoint::importance, "What happens if the backlog grows?", {}, {} };
    Proposal pain = test::proposal("P-PAIN", ProposalOperation::add,
        Claim { "C-PAIN", 1, Checkpoint::pain, volumeLine, { test::ref("L1", 1, volumeLine) },
            Attribution::customerReport, true });
    pain.generation = callGeneration;
    Proposal owner = test::proposal("P-OWNER", ProposalOperation::add,
        Claim { "C-OWNER", 1, Checkpoint::ownership, ownerLine, { test::ref("L2", 1, ownerLine) },
            Attribution::customerReport, false });
    owner.generation = callGeneration;
    result.proposals = { pain, owner };
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = callGeneration;
    plan.createdAt = now;
    plan.leadProfile = { CallPlan::Fact {
        "Retypes invoices by hand", { test::ref("L1", 1, "retype every one") } } };
    plan.gaps = { "Who signs off a new tool?" };
    const PlanMove move { "MOVE-1", Checkpoint::importance, "What does a late batch cost you?",
        "Size the stakes", "After the volumes", {} };
    plan.moves = { move };
    result.plan = plan;
    harness.send(commands::Analysis { result });
    EXPECT_EQ(harness.state().workingRevision, 2);
    ASSERT_TRUE(harness.state().callPlan);

    // The consultant confirms one quote and turns the other down.
    harness.send(commands::Accept { "P-PAIN", 1 });
    harness.send(commands::Reject { "P-OWNER" });

    // The fast lane picks the plan's move for the newest speech, the owner line (its echo on
    // the microphone does not count).
    QuickPick pick;
    pick.generation = callGeneration;
    pick.newestSourceKey = "L2@1";
    pick.planID = "PLAN-1";
    pick.moveID = "MOVE-1";
    pick.deduplicationKey = move.deduplicationKey();
    harness.send(commands::QuickPick { pick });
    ASSERT_EQ(harness.state().quickPick, pick);

    // The cue refresh shows the picked move; the consultant dismisses it.
    const Cue picked = modelCue(harness.state(), "CUE-3", move.question(), now);
    harness.send(commands::Cue { picked });
    ASSERT_TRUE(harness.state().cue);
    EXPECT_EQ(harness.state().cue->id, "CUE-3");
    harness.send(commands::CueAction { "CUE-3", CueLifecycle::dismissed });

    // The call ends: finalize, save the ended session, stop.
    harness.send(commands::EndCall {});
    EXPECT_EQ(harness.state().generation, callGeneration);
    CallSession ended = startedSession();
    ended.endedAt = now + 1'800;
    ended.gapCount = 1;
    harness.send(commands::Session { ended });
    harness.send(commands::Stop {});

    const OpportunityState& record = harness.state();
    EXPECT_EQ(record.phase, ProcessingPhase::stopped);
    EXPECT_EQ(record.mode, ProcessingMode::cloud);
    EXPECT_NE(record.generation, callGeneration);
    ASSERT_EQ(record.sources.size(), 4U);
    EXPECT_EQ(record.sources[3].probableEcho, true);
    EXPECT_EQ(record.sources[3].speaker, Speaker::unknown);
    EXPECT_FALSE(record.sources[2].probableEcho);

    ASSERT_EQ(record.accepted.size(), 1U);
    EXPECT_EQ(record.accepted[0].id, "C-PAIN");
    EXPECT_EQ(record.acceptedProposalIDs, (std::set<std::string> { "P-PAIN" }));
    EXPECT_EQ(record.rejectedProposalIDs, (std::set<std::string> { "P-OWNER" }));
    EXPECT_TRUE(record.proposals.empty());
    EXPECT_EQ(record.acceptedRevision, 1);
    EXPECT_EQ(record.workingRevision, 4) << "two proposals, one acceptance, one rejection";
    EXPECT_EQ(record.appliedInputIDs, (std::set<std::string> { "L1@1", "L2@1" }));

    EXPECT_FALSE(record.cue);
    ASSERT_TRUE(record.questionHistory);
    ASSERT_EQ(record.questionHistory->size(), 1U);
    EXPECT_EQ(record.questionHistory->at(0).id, "CUE-1");
    EXPECT_EQ(record.questionHistory->at(0).lifecycle, CueLifecycle::asked);
    EXPECT_EQ(record.retiredCueKeys,
        (std::set<std::string> { volume.deduplicationKey(), move.deduplicationKey() }));

    ASSERT_TRUE(record.insights);
    EXPECT_EQ(record.insights->workingRevision, 2);
    EXPECT_EQ(record.analyzedKeys, (std::set<std::string> { "L1@1", "M1@1", "L2@1" }));
    // Plan and pick belonged to the call's generation and are gone; the notes stay.
    EXPECT_FALSE(record.callPlan);
    EXPECT_FALSE(record.quickPick);
    ASSERT_TRUE(record.callNotes);
    ASSERT_EQ(record.callNotes->size(), 1U);
    EXPECT_EQ(record.callNotes->at(0).sessionID, callID);
    EXPECT_EQ(record.callNotes->at(0).gaps, plan.gaps);
    EXPECT_EQ(record.callNotes->at(0).leadProfile, plan.leadProfile);

    ASSERT_TRUE(record.sessions);
    ASSERT_EQ(record.sessions->size(), 1U);
    EXPECT_EQ(record.sessions->at(0).endedAt, now + 1'800);
    EXPECT_EQ(record.sessions->at(0).gapCount, 1);
}

} // namespace
} // namespace norvail
