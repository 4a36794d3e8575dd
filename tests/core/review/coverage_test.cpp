/*
 * Tests how claims turn into per-checkpoint coverage, how coverage sets the eligible, confirmed
 * and draft stages, and when a recorded stage decision needs review. Each test builds on
 * groundedState, which gives claims two note sources to cite, and adds accepted claims, proposals,
 * a validation record or decisions. Coverage is asked in two modes: acceptedOnly counts only
 * accepted claims, while draft also counts pending proposals, so the draft stage can run ahead of
 * the confirmed one.
 */
#include "core/review/coverage.h"

#include "core/json/json_coding.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <array>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;

// All six checkpoints, for tests that fill or check every one.
constexpr std::array<Checkpoint, 6> allCheckpoints = { Checkpoint::workflow, Checkpoint::pain,
    Checkpoint::ownership, Checkpoint::assistance, Checkpoint::importance, Checkpoint::commitment };

OpportunityState groundedState()
{
    return test::stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two") });
}

using test::refOne;

// A customer-reported claim marked sufficient, which is the combination that yields sufficient
// coverage.
Claim sufficientClaim(std::string id, Checkpoint checkpoint)
{
    return claim(std::move(id), checkpoint, { refOne }, Attribution::customerReport, true);
}

TEST(Coverage, SufficientNeedsAReportedOrObservedClaim)
{
    struct Case {
        const char* name;
        Attribution attribution;
        bool sufficient;
        Coverage expected;
    };
    // Only a customer report or an observed record marked sufficient gives sufficient coverage.
    // Any other attribution, or a report not marked sufficient, gives partial coverage, and a
    // checkpoint without claims stays missing.
    const Case cases[] = {
        { "customer report marked sufficient", Attribution::customerReport, true,
            Coverage::sufficient },
        { "observed record marked sufficient", Attribution::observedRecord, true,
            Coverage::sufficient },
        { "AI inference marked sufficient", Attribution::aiInference, true, Coverage::partial },
        { "seller assumption marked sufficient", Attribution::sellerAssumption, true,
            Coverage::partial },
        { "unknown marked sufficient", Attribution::unknown, true, Coverage::partial },
        { "customer report not sufficient", Attribution::customerReport, false, Coverage::partial },
    };
    for (const Case& c : cases) {
        OpportunityState state = groundedState();
        state.accepted = { claim("C", Checkpoint::pain, { refOne }, c.attribution, c.sufficient) };
        EXPECT_EQ(coverage(state, Checkpoint::pain, CountedClaims::acceptedOnly), c.expected)
            << c.name;
        EXPECT_EQ(
            coverage(state, Checkpoint::workflow, CountedClaims::acceptedOnly), Coverage::missing)
            << c.name;
    }
}

TEST(Coverage, ContestDisputesInBothModes)
{
    OpportunityState state = groundedState();
    state.accepted = { sufficientClaim("C", Checkpoint::pain) };
    // A contest against accepted C disputes pain even when only accepted claims count, and that
    // blocks the validation stage.
    state.proposals = { proposal("P", ProposalOperation::contest,
        claim("K", Checkpoint::pain, { ref("S2", 1, "two") }), "C") };
    EXPECT_EQ(coverage(state, Checkpoint::pain, CountedClaims::acceptedOnly), Coverage::disputed);
    EXPECT_EQ(coverage(state, Checkpoint::pain, CountedClaims::draft), Coverage::disputed);
    EXPECT_FALSE(eligible(state, Stage::validation, CountedClaims::acceptedOnly));
}

TEST(Coverage, TwoCurrentProposalsOnOneClaimDispute)
{
    OpportunityState state = groundedState();
    state.accepted = { sufficientClaim("C", Checkpoint::workflow) };
    // Two pending proposals on the same accepted claim dispute its checkpoint in both modes.
    state.proposals = {
        proposal(
            "P1", ProposalOperation::replace, claim("R", Checkpoint::workflow, { refOne }), "C"),
        proposal(
            "P2", ProposalOperation::withdraw, claim("W", Checkpoint::workflow, { refOne }), "C"),
    };
    EXPECT_EQ(coverage(state, Checkpoint::workflow, CountedClaims::draft), Coverage::disputed);
    EXPECT_EQ(
        coverage(state, Checkpoint::workflow, CountedClaims::acceptedOnly), Coverage::disputed);
}

TEST(Coverage, DraftCountsCurrentProposals)
{
    OpportunityState state = groundedState();
    // A pending add counts only in draft mode.
    state.proposals
        = { proposal("P", ProposalOperation::add, sufficientClaim("N", Checkpoint::importance)) };
    EXPECT_EQ(
        coverage(state, Checkpoint::importance, CountedClaims::acceptedOnly), Coverage::missing);
    EXPECT_EQ(coverage(state, Checkpoint::importance, CountedClaims::draft), Coverage::sufficient);
}

TEST(Stage, NewRecord)
{
    const OpportunityState state = groundedState();
    // With no claims and no decisions the stage is lead in both views, and nothing needs review.
    EXPECT_EQ(stage(state), Stage::lead);
    EXPECT_EQ(draftStage(state), Stage::lead);
    EXPECT_FALSE(stageNeedsReview(state));
    for (Checkpoint checkpoint : allCheckpoints)
        EXPECT_EQ(coverage(state, checkpoint, CountedClaims::acceptedOnly), Coverage::missing);
    EXPECT_TRUE(eligible(state, Stage::lead, CountedClaims::acceptedOnly));
    EXPECT_FALSE(eligible(state, Stage::validation, CountedClaims::acceptedOnly));
}

TEST(Stage, ValidationNeedsWorkflowAndPainPartialOrBetter)
{
    OpportunityState state = groundedState();
    // An AI inference gives workflow only partial coverage. That still counts toward validation
    // once pain is also covered, but jointWork needs more.
    state.accepted = { claim("W", Checkpoint::workflow, { refOne }, Attribution::aiInference) };
    EXPECT_FALSE(eligible(state, Stage::validation, CountedClaims::acceptedOnly));
    state.accepted.push_back(claim("P", Checkpoint::pain, { refOne }));
    EXPECT_TRUE(eligible(state, Stage::validation, CountedClaims::acceptedOnly));
    EXPECT_FALSE(eligible(state, Stage::jointWork, CountedClaims::acceptedOnly));
}

// Fills only the first six texts, leaving findings and the later fields empty, which the stage
// checks below treat as agreed.
ValidationRecord agreedValidation()
{
    ValidationRecord validation;
    validation.scope = "Invoices of March";
    validation.permittedInputs = "Scans";
    validation.owner = "Dana";
    validation.reviewer = "Lee";
    validation.successCriteria = "Fewer retypes";
    validation.agreedActivity = "Two-week trial";
    return validation;
}

TEST(Stage, PendingProposalsRaiseOnlyTheDraftStage)
{
    OpportunityState state = groundedState();
    for (Checkpoint checkpoint : allCheckpoints)
        state.proposals.push_back(
            proposal("P" + std::string(rawValue(checkpoint)), ProposalOperation::add,
                sufficientClaim("C" + std::string(rawValue(checkpoint)), checkpoint)));
    // Six sufficient proposals lift only the draft stage to jointWork, and the accepted-only check
    // still fails.
    EXPECT_EQ(draftStage(state), Stage::jointWork);
    EXPECT_FALSE(eligible(state, Stage::jointWork, CountedClaims::acceptedOnly));

    state.validation = agreedValidation();
    // An agreed validation record then lifts the draft stage to validationAgreed.
    EXPECT_EQ(draftStage(state), Stage::validationAgreed);
}

TEST(Stage, ValidationPremisesMustBeCurrent)
{
    OpportunityState state = groundedState();
    for (Checkpoint checkpoint : allCheckpoints)
        state.accepted.push_back(
            sufficientClaim("C" + std::string(rawValue(checkpoint)), checkpoint));
    // OLD cites S2 revision 1, the same revision the validation record cites below, though with
    // another quote.
    state.accepted.push_back(claim("OLD", Checkpoint::pain, { ref("S2", 1, "two") }));
    state.validation = agreedValidation();
    state.validation.sourceRefs = std::vector<SourceRef> { ref("S2", 1, "fact") };
    EXPECT_TRUE(eligible(state, Stage::validationAgreed, CountedClaims::acceptedOnly));

    // Once OLD is superseded its revision lapses, so a validation record citing that revision no
    // longer supports validationAgreed.
    state.supersededClaimIDs = { "OLD" };
    EXPECT_FALSE(eligible(state, Stage::validationAgreed, CountedClaims::acceptedOnly));

    // Without source references the record rests on no lapsed revision again.
    state.validation.sourceRefs.reset();
    EXPECT_TRUE(eligible(state, Stage::validationAgreed, CountedClaims::acceptedOnly));
    // Field references are checked the same way: a scope citing the lapsed revision blocks both
    // validationAgreed and decisionReady.
    state.validation.fieldRefs
        = std::map<std::string, std::vector<SourceRef>> { { "scope", { ref("S2", 1, "two") } } };
    EXPECT_FALSE(eligible(state, Stage::validationAgreed, CountedClaims::acceptedOnly));
    EXPECT_FALSE(eligible(state, Stage::decisionReady, CountedClaims::acceptedOnly));
}

TEST(Stage, DecisionNeedsReviewOnceACitedClaimIsReplaced)
{
    OpportunityState state = groundedState();
    state.accepted = { claim("W", Checkpoint::workflow, { refOne }),
        claim("C", Checkpoint::pain, { refOne }) };
    state.decisions
        = { StageDecision { Stage::validation, { "W", "C" }, "rubric", 2, "Both stated", 0 } };
    EXPECT_EQ(stage(state), Stage::validation);
    EXPECT_FALSE(stageNeedsReview(state));

    // A pending replacement of C keeps pain covered in the draft, but C leaves the confirmed
    // record, and the decision cited it.
    state.proposals = { proposal(
        "P", ProposalOperation::replace, claim("C2", Checkpoint::pain, { refOne }), "C") };
    EXPECT_TRUE(stageNeedsReview(state));

    // A decision whose stage the confirmed record no longer supports.
    state.proposals.clear();
    // A jointWork decision needs review even without cited claims, because the accepted workflow
    // and pain claims do not make jointWork eligible.
    state.decisions = { StageDecision { Stage::jointWork, {}, "rubric", 2, "Ready", 0 } };
    EXPECT_TRUE(stageNeedsReview(state));
}

} // namespace
} // namespace norvail
