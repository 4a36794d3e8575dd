/*
 * Tests how the engine handles commands as a whole: refusals leave the record untouched, a deleted
 * record refuses everything, when the re-check runs, copies of an engine act independently, and
 * command tags keep a fixed order. `busyCall` builds a live record with sources, one pending
 * proposal, a shown cue and a retired key. `refusals()` pairs one refusable command of each kind
 * with the error it must raise. `everyAlternative()` reuses that table and adds the commands that
 * have no refusal case, so the deletion test can check that it covers every alternative. Each test
 * starts its own `EngineHarness` from a state, sends commands through it and reads the state back.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

// Text of the note source N1 in `busyCall`; the table cites N1 with a quote this text lacks.
constexpr const char* noteLine = "Ask about the ledger export";

// A record in the middle of a call with something of everything the commands look at: lines
// of both channels and a note, one pending proposal, a shown cue and a retired key.
OpportunityState busyCall()
{
    // Sources keep this order, S1, M1, N1, and later tests index them by position: `sources[0]`,
    // `sources[1]` and `sources[2]`.
    OpportunityState state
        = test::activeCallState({ test::callLine("S1", test::sampleLeadLine, Channel::meeting, 1.0),
            test::callLine("M1", test::sampleOwnerLine, Channel::microphone, 2.0),
            test::noteSource("N1", noteLine) });
    // P1 quotes S1. The working revision of 1 and the applied input key "S1@1" make the record
    // look as if P1 had already been added by a `Proposal` command.
    state.proposals = { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine) };
    state.workingRevision = 1;
    state.appliedInputIDs = { "S1@1" };
    // The cue cites M1 at revision 1. Its working revision matches the record's, so the cue is
    // current when a test starts.
    state.cue = test::offeredCue("Q1", "model-q1", { test::ref("M1", 1, "Finance") });
    state.cue->workingRevision = 1;
    state.retiredCueKeys = { "model-old" };
    return state;
}

// Based on accepted revision 0 and working revision 1, which is where `busyCall` stands after P1.
Proposal freshProposal(std::string id, std::string claimID, std::string source, std::string quote)
{
    return test::quotedProposal(
        std::move(id), std::move(claimID), std::move(source), std::move(quote), 0, 1);
}

// An analysis that fits the busy call, carrying `proposals`.
AnalysisResult analysisOf(std::vector<Proposal> proposals)
{
    // Opportunity, generation and working revision 1 are set on both the result and its insights,
    // all matching `busyCall`.
    AnalysisResult result;
    result.proposals = std::move(proposals);
    result.insights.opportunityID = test::sampleOpportunityID;
    result.insights.generation = test::sampleGeneration;
    result.insights.workingRevision = 1;
    result.generation = test::sampleGeneration;
    result.workingRevision = 1;
    return result;
}

// `name` labels the case in `SCOPED_TRACE`, `command` is sent, and `kind` is the error the case
// expects.
struct Refusal {
    const char* name;
    Command command;
    Kind kind;
};

// At least one refusal of every command that can be refused other than for deletion. Several
// are refused only after the working copy was already changed: the second proposal of a batch,
// or of an analysis, fails after the first was added.
std::vector<Refusal> refusals()
{
    // A note source given a consultant speaker; the table expects `invalidSource`.
    Source spoken = test::noteSource("N2", "A typed note");
    spoken.speaker = Speaker::consultant;
    // Session S9 goes to both `BeginCall` and `Session`, and each is expected to be refused as
    // `unauthorized`.
    CallSession unconfirmed = test::callSession("S9");
    // `opening` has the opening origin and the record's working revision and is sent with
    // `CueNow`. `oldCue` keeps the values `offeredCue` gives it and is expected to be refused both
    // as a `Cue` and as an `OpeningCue`.
    Cue opening = test::offeredCue("Q2", "model-q2");
    opening.origin = CueOrigin::opening;
    opening.workingRevision = 1;
    Cue oldCue = test::offeredCue("Q2", "model-q2");
    // The brief, the draft and the preparation all name OPP-2 rather than the busy call's
    // opportunity.
    BriefPreview foreignBrief;
    foreignBrief.id = "B1";
    foreignBrief.original = "Brief text";
    foreignBrief.opportunityID = "OPP-2";
    RecordDraft foreignDraft;
    foreignDraft.opportunityID = "OPP-2";
    foreignDraft.sessionID = test::sampleCallID;
    PrepareBrief foreignPreparation;
    foreignPreparation.opportunityID = "OPP-2";
    // The pick matches the sample generation and M1's key. It is still expected to be refused as
    // stale, because `busyCall` sets no call plan.
    QuickPick pick;
    pick.generation = test::sampleGeneration;
    pick.newestSourceKey = "M1@1";
    // P2 quotes M1 correctly, but P3 cites N1 with a quote the note lacks. The failure therefore
    // comes only after P2 would have been added, which checks that a partial change is undone.
    const std::vector<Proposal> secondFails
        = { freshProposal("P2", "C2", "M1", test::sampleOwnerLine),
              freshProposal("P3", "C3", "N1", "not in the note") };

    // Each command is sent to a fresh `busyCall`. For example, "correction at an old revision"
    // asks for S1 at revision 2 while S1 sits at revision 1, and "capture with an old token"
    // carries "GEN-0" in place of the sample generation.
    return {
        { "start in demo mode", commands::Start { ProcessingMode::demo }, Kind::unauthorized },
        { "call without notice", commands::BeginCall { ProcessingMode::manual, unconfirmed },
            Kind::unauthorized },
        { "note with a speaker", commands::Source { spoken }, Kind::invalidSource },
        { "correction of nothing", commands::CorrectSource { "NONE", "text" },
            Kind::invalidSource },
        { "stale proposal",
            commands::Proposal { test::quotedProposal("P2", "C2", "M1", test::sampleOwnerLine) },
            Kind::staleProposal },
        { "batch failing late", commands::ProposalBatch { secondFails }, Kind::invalidSource },
        { "correction at an old revision", commands::CorrectSourceAtRevision { "S1", 2, "text" },
            Kind::staleSelection },
        { "accept of another revision", commands::Accept { "P1", 2 }, Kind::staleSelection },
        { "empty group", commands::AcceptGroup { ReviewGroup {} }, Kind::staleSelection },
        { "reject of nothing", commands::Reject { "NONE" }, Kind::staleSelection },
        { "revision of nothing",
            commands::ReviseProposal { "NONE", 1, Attribution::unknown, false },
            Kind::staleSelection },
        { "stage without evidence", commands::DecideStage { Stage::decisionReady, "ready" },
            Kind::stageUnsupported },
        { "cue of another generation", commands::Cue { oldCue }, Kind::unauthorized },
        { "action on another cue", commands::CueAction { "Q9", CueLifecycle::asked },
            Kind::staleSelection },
        { "opening cue asked for", commands::CueNow { opening }, Kind::unauthorized },
        { "brief of another opportunity", commands::ImportBrief { foreignBrief },
            Kind::invalidImport },
        { "analysis failing in its batch", commands::Analysis { analysisOf(secondFails) },
            Kind::invalidSource },
        { "session without notice", commands::Session { unconfirmed }, Kind::unauthorized },
        { "blank rename", commands::Rename { " ", "Title" }, Kind::invalidImport },
        { "conflict without reason", commands::ResolveConflict { "P1", 1, false, "" },
            Kind::staleSelection },
        { "capture with an old token",
            commands::CaptureSource {
                test::callLine("S2", "More", Channel::meeting, 3.0), "GEN-0" },
            Kind::unauthorized },
        { "pick without a plan", commands::QuickPick { pick }, Kind::staleProposal },
        { "echo of a meeting line", commands::MarkEcho { "S1" }, Kind::invalidSource },
        { "draft of another opportunity", commands::RecordDraft { foreignDraft },
            Kind::unauthorized },
        { "approval without a draft", commands::ApplyDraftItem { "D1", std::nullopt },
            Kind::staleSelection },
        { "dismissal without a draft", commands::DismissDraftItem { "D1" }, Kind::staleSelection },
        { "preparation of another opportunity", commands::PrepareQuestions { foreignPreparation },
            Kind::unauthorized },
        { "opening cue without origin", commands::OpeningCue { oldCue }, Kind::unauthorized },
        { "resume while active", commands::Resume {}, Kind::unauthorized },
    };
}

TEST(OpportunityEngine, ARefusedCommandLeavesTheRecordByteForByte)
{
    // Each refusal gets its own harness, so no case can change the record another case sees.
    for (const Refusal& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        test::EngineHarness harness(busyCall());
        test::expectRefused(harness.engine, refusal.command, refusal.kind);
    }
}

// One command of every alternative, each of which a live record would take.
std::vector<Command> everyAlternative()
{
    // The refusal table gives one command for each refusable alternative. The list added below
    // supplies the alternatives that have no refusal case.
    std::vector<Command> commands;
    for (const Refusal& refusal : refusals())
        commands.push_back(refusal.command);
    commands.insert(commands.end(),
        { commands::Validation {}, commands::Activity { Activity::overlap },
            commands::Quiet { true }, commands::Discovery {}, commands::Gap { "CALL" },
            commands::Language { Language::spanish }, commands::Pause {}, commands::EndCall {},
            commands::Stop {}, commands::Delete {}, commands::ForgetTranscript {} });
    return commands;
}

TEST(OpportunityEngine, ADeletedRecordRefusesEveryCommand)
{
    test::EngineHarness harness(busyCall());
    // Once the record is deleted, every later command, including another `Delete`, must fail with
    // `deleted`.
    harness.send(commands::Delete {});
    // Distinct tags are collected so the count check below fails if a new `Command` alternative is
    // missing from `everyAlternative()`.
    std::set<std::size_t> tags;
    for (const Command& command : everyAlternative()) {
        tags.insert(command.tag());
        test::expectRefused(harness.engine, command, Kind::deleted);
    }
    EXPECT_EQ(tags.size(), Command::alternativeCount);
}

TEST(OpportunityEngine, NoOpsSkipTheRecheckAndAppliedCommandsRunIt)
{
    // The shown cue has expired by the clock; only a re-check notices.
    OpportunityState state = busyCall();
    state.cue->expiresAt = 700'000'000.0;
    // Exact copies of S1, N1 and P1 are resent below, so each is a repeat.
    const Source repeatedLine = state.sources[0];
    const Source repeatedNote = state.sources[2];
    const Proposal repeatedProposal = state.proposals[0];
    test::EngineHarness harness(state);

    test::expectNoOp(
        harness.engine, commands::CaptureSource { repeatedLine, test::sampleGeneration });
    test::expectNoOp(harness.engine, commands::Source { repeatedNote });
    test::expectNoOp(harness.engine, commands::Proposal { repeatedProposal });
    // `Activity` is applied rather than a no-op, so the re-check runs and retracts the expired
    // cue.
    harness.send(commands::Activity { Activity::quiet });
    ASSERT_EQ(harness.state().cue->lifecycle, CueLifecycle::retracted);

    // A command that changes nothing the re-check reads still runs it.
    OpportunityState fresh = busyCall();
    fresh.cue->expiresAt = 700'000'000.0;
    // The same expired cue in a second record, reached only by an unknown gap.
    test::EngineHarness gapHarness(fresh);
    gapHarness.send(commands::Gap { "UNKNOWN" });
    EXPECT_EQ(gapHarness.state().cue->lifecycle, CueLifecycle::retracted);
}

TEST(OpportunityEngine, CopiesAreTrialsThatLeaveTheOriginal)
{
    test::EngineHarness harness(busyCall());
    // Copying the engine copies its state. Capturing S2 on the copy gives 4 sources while the
    // original keeps 3.
    OpportunityEngine trial = harness.engine;
    trial.send(commands::CaptureSource {
        test::callLine("S2", "More lines", Channel::meeting, 3.0), test::sampleGeneration });
    EXPECT_EQ(trial.state().sources.size(), 4u);
    EXPECT_EQ(harness.state().sources.size(), 3u);

    // `applied` builds the next state from a given state, command and environment without touching
    // the harness. M1 is `sources[1]`.
    const OpportunityState next = OpportunityEngine::applied(
        harness.state(), commands::MarkEcho { "M1" }, harness.engine.environment());
    EXPECT_EQ(next.sources[1].probableEcho, true);
    EXPECT_FALSE(harness.state().sources[1].probableEcho);
}

TEST(Command, TagsFollowTheDocumentedOrder)
{
    // Each `commandTag` is the alternative's fixed index. `Command::tag()` on a held `Stop`
    // reports the same index, 37.
    EXPECT_EQ(commandTag<commands::Start>, 0u);
    EXPECT_EQ(commandTag<commands::CorrectSourceAtRevision>, 6u);
    EXPECT_EQ(commandTag<commands::DecideStage>, 11u);
    EXPECT_EQ(commandTag<commands::CueNow>, 17u);
    EXPECT_EQ(commandTag<commands::ResolveConflict>, 25u);
    EXPECT_EQ(commandTag<commands::CaptureSource>, 26u);
    EXPECT_EQ(commandTag<commands::OpeningCue>, 33u);
    EXPECT_EQ(commandTag<commands::Pause>, 34u);
    EXPECT_EQ(commandTag<commands::ForgetTranscript>, 39u);
    EXPECT_EQ(Command(commands::Stop {}).tag(), 37u);
}

} // namespace
} // namespace norvail
