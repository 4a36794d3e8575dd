/*
 * Tests the commands that add, batch, accept, group-accept, reject, revise and resolve proposals.
 * `callWithLines` is an active call with three meeting lines at working revision 0.
 * `callWithAcceptedClaim` adds claim C1, quoting S1, as accepted at revisions 1 and 1. `aiming`
 * builds a proposal that quotes S2 and points at a target claim. Across the tests, each applied
 * change raises the working revision by one. An accept also moves the accepted revision, and
 * rejections and conflict choices are recorded so a decided proposal is not taken again.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

// The line of S2, quoted by every proposal that `aiming` builds.
constexpr const char* fifty = "Actually it is fifty invoices";

OpportunityState callWithLines()
{
    // Three meeting lines. Every proposal below that cites one of them does so at revision 1.
    return test::activeCallState(
        { test::callLine("S1", test::sampleLeadLine, Channel::meeting, 1.0),
            test::callLine("S2", fifty, Channel::meeting, 2.0),
            test::callLine("S3", test::sampleOwnerLine, Channel::meeting, 3.0) });
}

// The call with claim C1 (quoting S1) accepted, at revisions 1 and 1.
OpportunityState callWithAcceptedClaim()
{
    OpportunityState state = callWithLines();
    // The claim comes from P0, and P0 is recorded as accepted, so C1 stands as an accepted claim.
    Claim accepted = test::quotedProposal("P0", "C1", "S1", test::sampleLeadLine).claim;
    state.accepted = { accepted };
    state.acceptedProposalIDs = { "P0" };
    state.acceptedRevision = 1;
    state.workingRevision = 1;
    return state;
}

// Quotes S2. `baseAccepted` and `baseWorking` must match the record's revisions at the moment it
// is sent.
Proposal aiming(std::string id, std::string claimID, ProposalOperation operation,
    std::string target, std::int64_t baseAccepted, std::int64_t baseWorking)
{
    Proposal made = test::quotedProposal(
        std::move(id), std::move(claimID), "S2", fifty, baseAccepted, baseWorking);
    made.operation = operation;
    made.targetClaimID = std::move(target);
    return made;
}

TEST(ProposalCommands, AddedProposalRaisesTheWorkingRevisionAndNotesItsInputs)
{
    test::EngineHarness harness(callWithLines());
    const Proposal proposal = test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine);
    // Adding raises the working revision from 0 to 1. It records the cited input as "S1@1", the
    // source id and its revision.
    harness.send(commands::Proposal { proposal });
    EXPECT_EQ(harness.state().proposals, std::vector<Proposal> { proposal });
    EXPECT_EQ(harness.state().workingRevision, 1);
    EXPECT_EQ(harness.state().appliedInputIDs, std::set<std::string> { "S1@1" });

    // Sent again it is the same proposal, not a second one.
    test::expectNoOp(harness.engine, commands::Proposal { proposal });
}

TEST(ProposalCommands, ProposalGatesInOrder)
{
    // An empty `refusal` means the proposal is expected to be applied.
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, Proposal&)> change;
        std::optional<Kind> refusal;
    };
    // 600 characters is the longest claim accepted; the 601-character case below is refused.
    const std::string long600(600, 'a');
    const Case cases[] = {
        { "finalizing phase", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; },
            std::nullopt },
        { "600-character claim",
            [&](auto& s, auto& p) {
                s.sources.push_back(test::callLine("LONG", long600, Channel::meeting, 4.0));
                p = test::quotedProposal("P1", "C1", "LONG", long600);
            },
            std::nullopt },
        { "another opportunity", [](auto&, auto& p) { p.opportunityID = "OPP-2"; },
            Kind::unauthorized },
        { "another generation", [](auto&, auto& p) { p.generation = "GEN-0"; },
            Kind::unauthorized },
        { "stopped", [](auto& s, auto&) { s.phase = ProcessingPhase::stopped; },
            Kind::unauthorized },
        { "paused", [](auto& s, auto&) { s.phase = ProcessingPhase::paused; }, Kind::unauthorized },
        // The phase is checked before collisions and revisions.
        { "paused and stale",
            [](auto& s, auto& p) {
                s.phase = ProcessingPhase::paused;
                // The base revision 4 is stale, yet the phase refusal wins.
                p.baseWorkingRevision = 4;
            },
            Kind::unauthorized },
        { "older working revision", [](auto& s, auto&) { s.workingRevision = 1; },
            Kind::staleProposal },
        { "older accepted revision", [](auto& s, auto&) { s.acceptedRevision = 1; },
            Kind::staleProposal },
        { "same id pending",
            [](auto& s, auto&) {
                // Three collisions: the same proposal id pending, the same claim id pending, or
                // the claim id already accepted.
                s.proposals = { test::quotedProposal("P1", "OTHER", "S3", test::sampleOwnerLine) };
            },
            Kind::staleProposal },
        { "same claim id pending",
            [](auto& s, auto&) {
                s.proposals = { test::quotedProposal("P9", "C1", "S3", test::sampleOwnerLine) };
            },
            Kind::staleProposal },
        { "claim id already accepted",
            [](auto& s, auto&) {
                s.accepted
                    = { test::quotedProposal("P9", "C1", "S3", test::sampleOwnerLine).claim };
            },
            Kind::staleProposal },
        // Collisions are checked before grounding.
        { "colliding and ungrounded",
            [](auto& s, auto& p) {
                s.proposals = { test::quotedProposal("P1", "OTHER", "S3", test::sampleOwnerLine) };
                // A collision together with a bad quote reports the collision.
                p.claim.refs[0].quote = "never said";
            },
            Kind::staleProposal },
        { "601-character claim",
            [&](auto& s, auto& p) {
                s.sources.push_back(test::callLine("LONG", long600 + "a", Channel::meeting, 4.0));
                p = test::quotedProposal("P1", "C1", "LONG", long600 + "a");
            },
            Kind::invalidSource },
        { "claim is not a quote",
            [](auto&, auto& p) { p.claim.text = "They get forty invoices weekly"; },
            Kind::invalidSource },
        { "quote not in the source",
            [](auto&, auto& p) {
                // Text and quote agree, but S1 does not contain them.
                p.claim.text = "forty invoices a month";
                p.claim.refs[0].quote = "forty invoices a month";
            },
            Kind::invalidSource },
        { "no citations", [](auto&, auto& p) { p.claim.refs.clear(); }, Kind::invalidSource },
        // Grounding is checked before the target rule.
        { "ungrounded add with a target",
            [](auto&, auto& p) {
                // Citing S1 at revision 2, which does not exist, is a grounding failure. It is
                // reported before the target failure.
                p.claim.refs[0].revision = 2;
                p.targetClaimID = "C0";
            },
            Kind::invalidSource },
        { "add with a target", [](auto&, auto& p) { p.targetClaimID = "C0"; },
            Kind::staleProposal },
        { "replace without a target",
            [](auto&, auto& p) { p.operation = ProposalOperation::replace; }, Kind::staleProposal },
        { "replace of an unknown claim",
            [](auto&, auto& p) {
                p.operation = ProposalOperation::replace;
                p.targetClaimID = "C0";
            },
            Kind::staleProposal },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh call and a valid P1 for each case, then the change.
        OpportunityState state = callWithLines();
        Proposal proposal = test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine);
        c.change(state, proposal);
        test::EngineHarness harness(state);
        if (c.refusal) {
            test::expectRefused(harness.engine, commands::Proposal { proposal }, *c.refusal);
            continue;
        }
        harness.send(commands::Proposal { proposal });
        EXPECT_EQ(harness.state().proposals.size(), 1u);
    }
}

TEST(ProposalCommands, TargetsThatStand)
{
    // An accepted claim that still stands.
    {
        test::EngineHarness harness(callWithAcceptedClaim());
        // The contest is based on revisions 1 and 1, those of `callWithAcceptedClaim`.
        harness.send(
            commands::Proposal { aiming("P1", "C2", ProposalOperation::contest, "C1", 1, 1) });
        EXPECT_EQ(harness.state().proposals.size(), 1u);
    }
    // The claim of a pending add.
    {
        test::EngineHarness harness(callWithLines());
        harness.send(
            commands::Proposal { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine) });
        // P1 raised the working revision to 1, so the replace is based on 1, and adding it brings
        // the revision to 2.
        harness.send(
            commands::Proposal { aiming("P2", "C2", ProposalOperation::replace, "C1", 0, 1) });
        EXPECT_EQ(harness.state().proposals.size(), 2u);
        EXPECT_EQ(harness.state().workingRevision, 2);
    }
    // A superseded claim no longer stands.
    {
        OpportunityState state = callWithAcceptedClaim();
        // Once C1 is superseded, no proposal may aim at it.
        state.supersededClaimIDs = { "C1" };
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine,
            commands::Proposal { aiming("P1", "C2", ProposalOperation::withdraw, "C1", 1, 1) },
            Kind::staleProposal);
    }
}

TEST(ProposalCommands, DecidedProposalsAreNotTakenAgain)
{
    const Proposal proposal = test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine);
    test::EngineHarness harness(callWithLines());
    harness.send(commands::Proposal { proposal });
    // A rejected P1 sent again is a no-op, not a new proposal.
    harness.send(commands::Reject { "P1" });
    test::expectNoOp(harness.engine, commands::Proposal { proposal });

    test::EngineHarness accepting(callWithLines());
    accepting.send(commands::Proposal { proposal });
    accepting.send(commands::Accept { "P1", 1 });
    // The accept raised the working revision to 2. Even rebased on revisions 1 and 2, the accepted
    // P1 is not taken again.
    Proposal rebased = proposal;
    rebased.baseAcceptedRevision = 1;
    rebased.baseWorkingRevision = 2;
    test::expectNoOp(accepting.engine, commands::Proposal { rebased });
}

TEST(ProposalCommands, BatchIsAddedWholeAndRebasedOnItself)
{
    test::EngineHarness harness(callWithLines());
    // All three are based on working revision 0. The engine stores them rebased on one another, 0,
    // 1 and 2, and ends at 3.
    const std::vector<Proposal> batch
        = { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine),
              test::quotedProposal("P2", "C2", "S2", fifty),
              test::quotedProposal("P3", "C3", "S3", test::sampleOwnerLine) };
    harness.send(commands::ProposalBatch { batch });
    ASSERT_EQ(harness.state().proposals.size(), 3u);
    EXPECT_EQ(harness.state().workingRevision, 3);
    EXPECT_EQ(harness.state().proposals[0].baseWorkingRevision, 0);
    EXPECT_EQ(harness.state().proposals[1].baseWorkingRevision, 1);
    EXPECT_EQ(harness.state().proposals[2].baseWorkingRevision, 2);
}

TEST(ProposalCommands, BatchRefusals)
{
    // P3's quote is not in S3, so the whole batch is refused.
    std::vector<Proposal> batch = { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine),
        test::quotedProposal("P2", "C2", "S2", fifty),
        test::quotedProposal("P3", "C3", "S3", "not said") };
    test::EngineHarness harness(callWithLines());
    test::expectRefused(harness.engine, commands::ProposalBatch { batch }, Kind::invalidSource);

    // P3 is now grounded but based on working revision 1 while the record is at 0, so the batch is
    // stale.
    batch[2] = test::quotedProposal("P3", "C3", "S3", test::sampleOwnerLine, 0, 1);
    test::expectRefused(harness.engine, commands::ProposalBatch { batch }, Kind::staleProposal);

    // An empty batch is applied and adds nothing.
    harness.send(commands::ProposalBatch {});
    EXPECT_TRUE(harness.state().proposals.empty());
    EXPECT_EQ(harness.state().workingRevision, 0);
}

TEST(ProposalCommands, AcceptNamesOneStoredRevision)
{
    test::EngineHarness harness(callWithLines());
    const Proposal proposal = test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine);
    harness.send(commands::Proposal { proposal });
    // The accept must name the proposal's current revision, 1; revision 2 and unknown ids are
    // refused.
    test::expectRefused(harness.engine, commands::Accept { "P1", 2 }, Kind::staleSelection);
    test::expectRefused(harness.engine, commands::Accept { "P9", 1 }, Kind::staleSelection);
    harness.send(commands::Accept { "P1", 1 });
    EXPECT_EQ(harness.state().accepted, std::vector<Claim> { proposal.claim });
    EXPECT_EQ(harness.state().acceptedRevision, 1);
    EXPECT_EQ(harness.state().workingRevision, 2);
}

TEST(ProposalCommands, AcceptGroupRefusesOverlappingChains)
{
    test::EngineHarness harness(callWithAcceptedClaim());
    // Both proposals aim at C1. The withdraw is based on working revision 2 because the replace
    // raised it.
    harness.send(commands::Proposal { aiming("P1", "C2", ProposalOperation::replace, "C1", 1, 1) });
    Proposal second = aiming("P2", "C3", ProposalOperation::withdraw, "C1", 1, 2);
    second.claim.refs = { test::ref("S3", 1, test::sampleOwnerLine) };
    second.claim.text = test::sampleOwnerLine;
    harness.send(commands::Proposal { second });
    const std::vector<Proposal> group = harness.state().proposals;
    // Accepting both at once is refused as a conflict, and an empty group is refused as stale. The
    // replace alone is accepted and supersedes C1.
    test::expectRefused(harness.engine, commands::AcceptGroup { ReviewGroup { group } },
        Kind::conflictRequiresReview);
    test::expectRefused(
        harness.engine, commands::AcceptGroup { ReviewGroup {} }, Kind::staleSelection);
    harness.send(commands::AcceptGroup { ReviewGroup { { group[0] } } });
    EXPECT_EQ(harness.state().supersededClaimIDs, std::set<std::string> { "C1" });
}

TEST(ProposalCommands, RejectMarksTheQuotesReviewed)
{
    OpportunityState state = callWithLines();
    // Two call notes and a call plan at the sample generation all receive the reviewed quote of
    // the rejected proposal.
    CallNotes current;
    current.sessionID = "CALL";
    CallNotes earlier;
    earlier.sessionID = "OLD";
    state.callNotes = std::vector<CallNotes> { current, earlier };
    state.callPlan = CallPlan {};
    state.callPlan->generation = test::sampleGeneration;
    test::EngineHarness harness(state);
    harness.send(
        commands::Proposal { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine) });
    // P2 is based on working revision 1, which P1 produced. After the rejection the revision is 3.
    harness.send(commands::Proposal { test::quotedProposal("P2", "C2", "S2", fifty, 0, 1) });
    test::expectRefused(harness.engine, commands::Reject { "P9" }, Kind::staleSelection);
    harness.send(commands::Reject { "P1" });

    const std::set<SourceRef> reviewed = { test::ref("S1", 1, test::sampleLeadLine) };
    ASSERT_EQ(harness.state().proposals.size(), 1u);
    EXPECT_EQ(harness.state().proposals[0].id, "P2");
    EXPECT_EQ(harness.state().rejectedProposalIDs, std::set<std::string> { "P1" });
    EXPECT_EQ(harness.state().workingRevision, 3);
    for (const CallNotes& notes : *harness.state().callNotes)
        EXPECT_EQ(notes.reviewedRefs, reviewed);
    ASSERT_TRUE(harness.state().callPlan);
    EXPECT_EQ(harness.state().callPlan->reviewedRefs, reviewed);
}

TEST(ProposalCommands, ReviseProposal)
{
    test::EngineHarness harness(callWithLines());
    harness.send(
        commands::Proposal { test::quotedProposal("P1", "C1", "S1", test::sampleLeadLine) });
    // P1 is at revision 1, so naming revision 2 is refused.
    test::expectRefused(harness.engine,
        commands::ReviseProposal { "P1", 2, Attribution::observedRecord, true },
        Kind::staleSelection);
    // The revision moves the proposal and its claim to revision 2 and raises the working revision
    // to 2.
    harness.send(commands::ReviseProposal { "P1", 1, Attribution::observedRecord, true });
    const Proposal& revised = harness.state().proposals.at(0);
    EXPECT_EQ(revised.revision, 2);
    EXPECT_EQ(revised.claim.revision, 2);
    EXPECT_EQ(revised.claim.attribution, Attribution::observedRecord);
    EXPECT_TRUE(revised.claim.sufficient);
    EXPECT_EQ(harness.state().workingRevision, 2);

    // Once its quote was corrected away, the proposal can no longer be revised.
    harness.send(commands::CorrectSource { "S1", "We get a few invoices" });
    test::expectRefused(harness.engine,
        commands::ReviseProposal { "P1", 2, Attribution::unknown, false }, Kind::staleSelection);
}

TEST(ProposalCommands, ResolveConflictReasonLimits)
{
    struct Case {
        const char* name;
        std::string reason;
        bool applies;
    };
    // The reason may be up to 2,000 characters and must not be blank. Each failure is reported as
    // `staleSelection`.
    const Case cases[] = {
        { "2,000 characters", std::string(2'000, 'r'), true },
        { "2,001 characters", std::string(2'001, 'r'), false },
        { "blanks only", " \n\t ", false },
        { "empty", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineHarness harness(callWithAcceptedClaim());
        harness.send(
            commands::Proposal { aiming("P1", "C2", ProposalOperation::contest, "C1", 1, 1) });
        const commands::ResolveConflict command { "P1", 1, false, c.reason };
        if (c.applies)
            harness.send(command);
        else
            test::expectRefused(harness.engine, command, Kind::staleSelection);
    }
}

TEST(ProposalCommands, ResolveConflictKeepingTheRecordRejectsTheContest)
{
    OpportunityState state = callWithAcceptedClaim();
    // The cue cites S1, the same line that the contested claim C1 quotes.
    state.cue = test::offeredCue("Q1", "model-q1", { test::ref("S1", 1, "forty invoices") });
    state.cue->workingRevision = 1;
    test::EngineHarness harness(state);
    harness.send(commands::Proposal { aiming("P1", "C2", ProposalOperation::contest, "C1", 1, 1) });
    // The reason keeps its surrounding spaces in the note appended as a fourth source. The working
    // revision goes from 1 to 2 on adding the contest and to 3 on resolving it.
    harness.send(commands::ResolveConflict { "P1", 1, false, "  The lead misspoke. " });

    const OpportunityState& after = harness.state();
    EXPECT_TRUE(after.proposals.empty());
    EXPECT_EQ(after.rejectedProposalIDs, std::set<std::string> { "P1" });
    EXPECT_EQ(after.workingRevision, 3);
    ASSERT_EQ(after.sources.size(), 4u);
    Source note = makeSource(test::sampleOpportunityID, 1,
        "User conflict review:   The lead misspoke. ", Channel::note, SourceFinality::finalized,
        800'000'000.0, "00000000-0000-4000-8000-000000000001");
    note.origin = SourceOrigin::conflictReview;
    EXPECT_EQ(after.sources[3], note);
    // The cue rested on the contested claim's quote.
    ASSERT_TRUE(after.cue);
    EXPECT_EQ(after.cue->lifecycle, CueLifecycle::retracted);
    EXPECT_TRUE(after.retiredCueKeys.contains("model-q1"));
}

TEST(ProposalCommands, ResolveConflictPreferringTheNewClaim)
{
    test::EngineHarness harness(callWithAcceptedClaim());
    harness.send(commands::Proposal { aiming("P1", "C2", ProposalOperation::contest, "C1", 1, 1) });
    // Choosing the new claim turns the contest into a replace at revision 2, and nothing is
    // rejected.
    harness.send(commands::ResolveConflict { "P1", 1, true, "Fifty is right" });
    ASSERT_EQ(harness.state().proposals.size(), 1u);
    EXPECT_EQ(harness.state().proposals[0].operation, ProposalOperation::replace);
    EXPECT_EQ(harness.state().proposals[0].revision, 2);
    EXPECT_TRUE(harness.state().rejectedProposalIDs.empty());
    // Now a replacement, it is no contest to resolve.
    test::expectRefused(
        harness.engine, commands::ResolveConflict { "P1", 2, true, "Again" }, Kind::staleSelection);
}

} // namespace
} // namespace norvail
