/*
 * Exercises the record commands of the engine: DecideStage, the Validation and Discovery edits,
 * and ImportBrief. Each test builds a sample state, sends one command through `EngineHarness`, and
 * checks the stored record together with the two revision counters. A stage decision raises only
 * `acceptedRevision`. A record edit raises both counters. An import raises only `workingRevision`,
 * and only once however many proposals it creates. Insights follow an edit only when they were
 * made at the current working revision.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

using test::firstNewID;
using test::harnessNow;
// These IDs come after `firstNewID`, in the order the harness hands them out. The import test
// expects the first proposal and its claim to take the first two and the second pair to take the
// next two.
constexpr const char* secondNewID = "00000000-0000-4000-8000-000000000002";
constexpr const char* thirdNewID = "00000000-0000-4000-8000-000000000003";
constexpr const char* fourthNewID = "00000000-0000-4000-8000-000000000004";

// A lead decision needs no claims, so an empty record is enough. The rubric ID, the rubric version
// and the date (the harness clock) are filled in by the engine.
TEST(DecideStage, LeadIsAlwaysEligibleAndRecordsTheDecisionAsPassed)
{
    test::EngineHarness harness(test::stateWithSources({}));
    harness.send(commands::DecideStage { Stage::lead, "  Not qualified yet \n" });
    ASSERT_EQ(harness.state().decisions.size(), 1U);
    const StageDecision& decision = harness.state().decisions[0];
    EXPECT_EQ(decision.stage, Stage::lead);
    EXPECT_TRUE(decision.claimIDs.empty());
    EXPECT_EQ(decision.rubricID, "opportunity-coach-qualification");
    EXPECT_EQ(decision.rubricVersion, 2);
    // The reason is stored verbatim, with its blanks and newline intact. It is not trimmed.
    EXPECT_EQ(decision.reason, "  Not qualified yet \n");
    EXPECT_EQ(decision.date, harnessNow);
    EXPECT_EQ(harness.state().acceptedRevision, 1);
    EXPECT_EQ(harness.state().workingRevision, 0) << "a decision raises the accepted revision only";
}

// Setting coverage creates a confirmed claim named "CLAIM-<checkpoint>". A partial claim is still
// cited, and the expected list gives workflow before pain.
TEST(DecideStage, CitesTheCurrentConfirmedClaimsInTheirOrder)
{
    OpportunityState state = test::stateWithSources({});
    test::setCoverage(state, Checkpoint::workflow, Coverage::partial);
    test::setCoverage(state, Checkpoint::pain, Coverage::sufficient);
    test::EngineHarness harness(state);
    harness.send(commands::DecideStage { Stage::validation, "Workflow and pain are known" });
    ASSERT_EQ(harness.state().decisions.size(), 1U);
    EXPECT_EQ(harness.state().decisions[0].claimIDs,
        (std::vector<std::string> { "CLAIM-workflow", "CLAIM-pain" }));
}

// Each case sets up a record that falls short of the requested stage, and every one must be
// refused as `stageUnsupported`.
TEST(DecideStage, AStageTheConfirmedRecordDoesNotSupportIsRefused)
{
    struct Case {
        const char* name;
        Stage stage;
        bool withProposalOnPain;
    };
    const Case cases[] = {
        { "joint work with one checkpoint short", Stage::jointWork, false },
        { "validation judged on confirmed claims only", Stage::validation, true },
        { "decision ready on an empty record", Stage::decisionReady, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = test::stateWithSources({});
        // Workflow is always covered. A case then either leaves pain as a pending proposal only,
        // or covers four more checkpoints and leaves commitment partial.
        test::setCoverage(state, Checkpoint::workflow, Coverage::sufficient);
        if (c.withProposalOnPain) {
            // A pending proposal on pain does not count toward validation, because only confirmed
            // claims are judged.
            test::addPendingProposal(state, "PENDING", Checkpoint::pain);
        } else {
            for (Checkpoint checkpoint : { Checkpoint::pain, Checkpoint::ownership,
                     Checkpoint::assistance, Checkpoint::importance })
                test::setCoverage(state, checkpoint, Coverage::sufficient);
            test::setCoverage(state, Checkpoint::commitment, Coverage::partial);
        }
        test::EngineHarness harness(state);
        test::expectRefused(
            harness.engine, commands::DecideStage { c.stage, "reason" }, Kind::stageUnsupported);
    }
}

// Both edits raise `acceptedRevision` from 5 to 6 and `workingRevision` from 3 to 4. Insights made
// at revision 3 move to 4 with the record. Insights at 2 stay at 2, so they stay behind the
// record.
TEST(RecordEdits, ValidationAndDiscoveryRaiseBothCountersAndCarryCurrentInsights)
{
    struct Case {
        const char* name;
        std::int64_t insightsRevision;
        std::int64_t expectedInsightsRevision;
    };
    // The record is at working revision 3: insights of 3 follow it to 4, older ones stay.
    const Case cases[] = { { "insights of the current revision", 3, 4 },
        { "insights of an older revision", 2, 2 } };
    for (const Case& c : cases) {
        // Both commands run for each case. Both records are built on every round, but only one is
        // sent.
        for (bool discovery : { false, true }) {
            SCOPED_TRACE(std::string(c.name) + (discovery ? ", discovery" : ", validation"));
            OpportunityState state = test::stateWithSources({});
            state.acceptedRevision = 5;
            state.workingRevision = 3;
            state.insights = InsightBundle {};
            state.insights->workingRevision = c.insightsRevision;
            test::EngineHarness harness(state);
            ValidationRecord validation;
            validation.scope = "One supplier";
            DiscoveryRecord record;
            record.useCase = "Read invoices";
            if (discovery) {
                harness.send(commands::Discovery { record });
            } else {
                harness.send(commands::Validation { validation });
            }
            EXPECT_EQ(harness.state().acceptedRevision, 6);
            EXPECT_EQ(harness.state().workingRevision, 4);
            EXPECT_EQ(harness.state().insights->workingRevision, c.expectedInsightsRevision);
            if (discovery) {
                EXPECT_EQ(harness.state().discovery, record);
            } else {
                EXPECT_EQ(harness.state().validation, validation);
            }
        }
    }
}

// The brief lists commitment before pain, yet the import test expects the pain proposal first.
// Proposal order comes from the checkpoints, not from the order written here.
BriefPreview sampleBrief()
{
    BriefPreview preview;
    preview.id = "acme-brief";
    preview.revision = 2;
    preview.original
        = "Acme retypes forty invoices a week. Finance wants it automated this quarter.";
    preview.profile = { { "industry", "Wholesale" }, { "size", "120 staff" } };
    preview.statements = { { Checkpoint::commitment, "Finance wants it automated this quarter." },
        { Checkpoint::pain, "Acme retypes forty invoices a week." } };
    return preview;
}

// An import records the original text under "<id>@<revision>". It adds one finalized imported
// source with ID "brief-<id>-<revision>" and makes one add proposal for each statement found
// verbatim in that text. It also merges the profile.
TEST(ImportBrief, AddsTheSourceAndOneAddProposalPerFoundStatementInCheckpointOrder)
{
    OpportunityState state = test::stateWithSources({});
    state.acceptedRevision = 2;
    state.workingRevision = 4;
    test::EngineHarness harness(state);
    harness.send(commands::ImportBrief { sampleBrief() });
    const OpportunityState& after = harness.state();

    EXPECT_EQ(after.importedBriefs,
        (std::map<std::string, std::string> { { "acme-brief@2", sampleBrief().original } }));
    ASSERT_EQ(after.sources.size(), 1U);
    // The new source is the record's first, so it takes sequence 1. The brief's revision appears
    // only in the source ID.
    Source expectedSource = makeSource(test::sampleOpportunityID, 1, sampleBrief().original,
        Channel::imported, SourceFinality::finalized, harnessNow, "brief-acme-brief-2");
    EXPECT_EQ(after.sources[0], expectedSource);

    ASSERT_EQ(after.proposals.size(), 2U);
    const struct {
        const char* id;
        const char* claimID;
        Checkpoint checkpoint;
        const char* statement;
    } expected[]
        = { { firstNewID, secondNewID, Checkpoint::pain, "Acme retypes forty invoices a week." },
              { thirdNewID, fourthNewID, Checkpoint::commitment,
                  "Finance wants it automated this quarter." } };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Proposal& proposal = after.proposals[i];
        EXPECT_EQ(proposal.id, expected[i].id);
        EXPECT_EQ(proposal.revision, 1);
        EXPECT_EQ(proposal.opportunityID, test::sampleOpportunityID);
        EXPECT_EQ(proposal.generation, test::sampleGeneration);
        // The base revisions are the ones from before the import (2 and 4), even though
        // `workingRevision` ends at 5.
        EXPECT_EQ(proposal.baseAcceptedRevision, 2);
        EXPECT_EQ(proposal.baseWorkingRevision, 4);
        EXPECT_EQ(proposal.operation, ProposalOperation::add);
        EXPECT_FALSE(proposal.targetClaimID);
        const Claim claim { expected[i].claimID, 1, expected[i].checkpoint, expected[i].statement,
            { test::ref("brief-acme-brief-2", 1, expected[i].statement) }, Attribution::unknown,
            false };
        EXPECT_EQ(proposal.claim, claim);
    }
    EXPECT_EQ(after.workingRevision, 5) << "once for the whole import";
    EXPECT_EQ(after.acceptedRevision, 2);
    EXPECT_EQ(after.profile,
        (std::map<std::string, std::string> {
            { "industry", "Wholesale" }, { "size", "120 staff" } }));
}

// "40" does not match "forty" in the original, so the pain statement makes no proposal. The source
// and the commitment proposal are still added.
TEST(ImportBrief, AStatementNotFoundVerbatimMakesNoProposalButTheSourceIsAdded)
{
    BriefPreview preview = sampleBrief();
    preview.statements[Checkpoint::pain] = "Acme retypes 40 invoices a week.";
    test::EngineHarness harness(test::stateWithSources({}));
    harness.send(commands::ImportBrief { preview });
    EXPECT_EQ(harness.state().sources.size(), 1U);
    ASSERT_EQ(harness.state().proposals.size(), 1U);
    EXPECT_EQ(harness.state().proposals[0].claim.checkpoint, Checkpoint::commitment);
}

// The record's own "industry" value is kept. Only "size", which the record lacked, comes from the
// brief.
TEST(ImportBrief, TheRecordsOwnProfileEntriesWin)
{
    OpportunityState state = test::stateWithSources({});
    state.profile = { { "industry", "Retail" } };
    test::EngineHarness harness(state);
    harness.send(commands::ImportBrief { sampleBrief() });
    EXPECT_EQ(harness.state().profile,
        (std::map<std::string, std::string> { { "industry", "Retail" }, { "size", "120 staff" } }));
}

// Importing the same ID and revision again with identical text is a no-op. The same pair with
// changed text is refused as `invalidImport`. A higher revision is taken and stored as a second
// entry.
TEST(ImportBrief, TheSameBriefAgainIsANoOpAChangedTextIsRefused)
{
    OpportunityState state = test::activeCallState();
    test::EngineHarness harness(state);
    harness.send(commands::ImportBrief { sampleBrief() });
    // An expired cue shows whether the re-check ran: a no-op must not retract it.
    OpportunityState imported = harness.state();
    // The cue expires just before the harness clock. Any re-check would retract it, so an
    // unchanged lifecycle proves no re-check ran.
    imported.cue = test::offeredCue("CUE", "model-x");
    imported.cue->expiresAt = harnessNow - 1;
    test::EngineHarness again(imported);
    test::expectNoOp(again.engine, commands::ImportBrief { sampleBrief() });
    EXPECT_EQ(again.state().cue->lifecycle, CueLifecycle::displayed);

    BriefPreview changed = sampleBrief();
    changed.original += " And more.";
    test::expectRefused(again.engine, commands::ImportBrief { changed }, Kind::invalidImport);

    BriefPreview nextRevision = changed;
    nextRevision.revision = 3;
    again.send(commands::ImportBrief { nextRevision });
    EXPECT_EQ(again.state().importedBriefs.size(), 2U);
}

// A brief naming this opportunity imports normally. One naming another opportunity is refused, and
// its different ID keeps it off the same-brief path.
TEST(ImportBrief, ABriefNamingThisOpportunityIsTakenAnotherIsRefused)
{
    BriefPreview own = sampleBrief();
    own.opportunityID = test::sampleOpportunityID;
    test::EngineHarness harness(test::stateWithSources({}));
    harness.send(commands::ImportBrief { own });
    EXPECT_EQ(harness.state().importedBriefs.size(), 1U);

    BriefPreview foreign = sampleBrief();
    foreign.id = "other";
    foreign.opportunityID = "OPP-2";
    test::expectRefused(harness.engine, commands::ImportBrief { foreign }, Kind::invalidImport);
}

} // namespace
} // namespace norvail
