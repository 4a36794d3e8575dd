/*
 * Exercises accepting reviewed proposals into an opportunity record. Each test builds a state from
 * three note sources with accepted revision 4 and working revision 9, calls accept with a
 * selection of the state's own pending proposals, and checks the accepted claims, superseded IDs,
 * withdrawn premise references, revision counters and the proposals left pending. A refused
 * selection must throw an EngineError of a given kind and leave the state equal to an untouched
 * copy. The last test covers removeProposal when IDs repeat.
 */
#include "core/review/proposal_acceptance.h"

#include "core/record/engine_error.h"
#include "core/review/current_record.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;

using test::refOne;
using test::refTwo;
const SourceRef three = ref("S3", 1, "three");

// The starting counters differ, 4 and 9, so each test can see that every counter rose by exactly
// one.
OpportunityState baseState()
{
    OpportunityState state = test::stateWithSources({ noteSource("S1", "fact one"),
        noteSource("S2", "fact two"), noteSource("S3", "fact three") });
    state.acceptedRevision = 4;
    state.workingRevision = 9;
    return state;
}

// Collects IDs in list order so that comparisons also check the order in which claims were
// appended.
std::vector<std::string> claimIDs(const std::vector<Claim>& claims)
{
    std::vector<std::string> ids;
    for (const Claim& value : claims)
        ids.push_back(value.id);
    return ids;
}

std::vector<std::string> proposalIDs(const std::vector<Proposal>& proposals)
{
    std::vector<std::string> ids;
    for (const Proposal& value : proposals)
        ids.push_back(value.id);
    return ids;
}

TEST(Accept, OneAddProposal)
{
    OpportunityState state = baseState();
    state.proposals = { proposal(
                            "P1", ProposalOperation::add, claim("A", Checkpoint::pain, { refOne })),
        proposal("P2", ProposalOperation::add, claim("B", Checkpoint::workflow, { refTwo })) };
    // The selection holds copies of pending proposals; acceptance matches them against the pending
    // list, which is why a copy with altered base revisions is refused in the last refusal case.
    accept(state, { state.proposals[0] });

    EXPECT_EQ(claimIDs(state.accepted), (std::vector<std::string> { "A" }));
    EXPECT_EQ(state.acceptedProposalIDs, (std::set<std::string> { "P1" }));
    EXPECT_TRUE(state.supersededClaimIDs.empty());
    // Even a plain add leaves withdrawnPremiseRefs holding a value, an empty set, rather than
    // nullopt.
    ASSERT_TRUE(state.withdrawnPremiseRefs.has_value());
    EXPECT_TRUE(state.withdrawnPremiseRefs->empty());
    EXPECT_EQ(state.acceptedRevision, 5);
    EXPECT_EQ(state.workingRevision, 10);
    // P2 stays pending but is rebased onto the new revisions, so its base fields now read 5 and
    // 10.
    ASSERT_EQ(proposalIDs(state.proposals), (std::vector<std::string> { "P2" }));
    EXPECT_EQ(state.proposals[0].baseAcceptedRevision, 5);
    EXPECT_EQ(state.proposals[0].baseWorkingRevision, 10);
}

TEST(Accept, ReplaceSupersedesTheTargetAndWithdrawsItsPremises)
{
    OpportunityState state = baseState();
    state.accepted = { claim("X", Checkpoint::pain, { refOne }) };
    state.proposals = {
        proposal("P1", ProposalOperation::replace, claim("Y", Checkpoint::pain, { refTwo }), "X"),
        // Another revision of the claim being replaced: it leaves with it.
        proposal("P2", ProposalOperation::add, claim("X", Checkpoint::pain, { three })),
        proposal("P3", ProposalOperation::add, claim("Z", Checkpoint::workflow, { three })),
    };
    // Accepting P1 appends Y after X rather than removing X. X is only marked superseded, and
    // pending P2, another revision of claim X, leaves with it, so its premise three joins X's own
    // refOne in the withdrawn set.
    accept(state, { state.proposals[0] });

    EXPECT_EQ(claimIDs(state.accepted), (std::vector<std::string> { "X", "Y" }));
    EXPECT_EQ(state.supersededClaimIDs, (std::set<std::string> { "X" }));
    EXPECT_EQ(*state.withdrawnPremiseRefs, (std::set<SourceRef> { refOne, three }));
    EXPECT_EQ(proposalIDs(state.proposals), (std::vector<std::string> { "P3" }));
    // currentAccepted skips superseded claims, so of X and Y only Y is current.
    EXPECT_EQ(claimIDs(currentAccepted(state)), (std::vector<std::string> { "Y" }));
}

TEST(Accept, NewestLinkOfAChainSupersedesTheWholeChain)
{
    OpportunityState state = baseState();
    state.accepted = { claim("X", Checkpoint::pain, { refOne }) };
    // A withdrawn entry is seeded beforehand to show that acceptance adds to the set rather than
    // replacing it.
    state.withdrawnPremiseRefs = std::set<SourceRef> { ref("S9", 1, "kept") };
    state.proposals = {
        proposal("P1", ProposalOperation::replace, claim("Y", Checkpoint::pain, { refTwo }), "X"),
        proposal("P2", ProposalOperation::replace, claim("Z", Checkpoint::pain, { three }), "Y"),
    };
    // Only P2 is accepted, yet its target Y is P1's replacement of X, so the chain is walked back:
    // X and Y are superseded, refOne and refTwo are withdrawn, P1 leaves the pending list and Y is
    // never appended.
    accept(state, { state.proposals[1] });

    EXPECT_EQ(claimIDs(state.accepted), (std::vector<std::string> { "X", "Z" }));
    EXPECT_EQ(state.supersededClaimIDs, (std::set<std::string> { "X", "Y" }));
    EXPECT_EQ(*state.withdrawnPremiseRefs,
        (std::set<SourceRef> { ref("S9", 1, "kept"), refOne, refTwo }));
    EXPECT_TRUE(state.proposals.empty());
    EXPECT_EQ(state.acceptedProposalIDs, (std::set<std::string> { "P2" }));
}

TEST(Accept, WithdrawAppendsNothing)
{
    OpportunityState state = baseState();
    state.accepted = { claim("X", Checkpoint::pain, { refOne }) };
    state.proposals = { proposal(
        "P1", ProposalOperation::withdraw, claim("W", Checkpoint::pain, { refTwo }), "X") };
    // A withdraw supersedes its target without appending its own claim W, so nothing remains
    // current.
    accept(state, { state.proposals[0] });
    EXPECT_EQ(claimIDs(state.accepted), (std::vector<std::string> { "X" }));
    EXPECT_EQ(state.supersededClaimIDs, (std::set<std::string> { "X" }));
    EXPECT_TRUE(currentAccepted(state).empty());
}

TEST(Accept, GroupAppendsInListOrderAndRaisesRevisionsOnce)
{
    OpportunityState state = baseState();
    state.proposals = { proposal(
                            "P1", ProposalOperation::add, claim("A", Checkpoint::pain, { refOne })),
        proposal("P2", ProposalOperation::add, claim("B", Checkpoint::workflow, { refTwo })) };
    // The selection lists P2 before P1, and the claims are appended in that order, B then A, not
    // in pending order.
    accept(state, { state.proposals[1], state.proposals[0] });
    EXPECT_EQ(claimIDs(state.accepted), (std::vector<std::string> { "B", "A" }));
    // Two proposals accepted together still raise each counter by one only.
    EXPECT_EQ(state.acceptedRevision, 5);
    EXPECT_EQ(state.workingRevision, 10);
    EXPECT_TRUE(state.proposals.empty());
}

TEST(Accept, RefusalsComeInOrderAndChangeNothing)
{
    OpportunityState state = baseState();
    state.accepted = { claim("X", Checkpoint::pain, { refOne }) };
    state.proposals = {
        proposal("R1", ProposalOperation::replace, claim("Y", Checkpoint::pain, { refTwo }), "X"),
        proposal("R2", ProposalOperation::withdraw, claim("W", Checkpoint::pain, { refTwo }), "X"),
        proposal("K", ProposalOperation::contest, claim("K", Checkpoint::pain, { three }), "X"),
        proposal("A", ProposalOperation::add, claim("N", Checkpoint::workflow, { three })),
        // Invalid: its claim is not grounded, so it is never current.
        proposal("BAD", ProposalOperation::add,
            claim("M", Checkpoint::workflow, { ref("S1", 1, "absent") })),
    };
    // Same ID and claim as proposal A, but based on accepted revision 3 instead of 4, so it no
    // longer matches the pending entry.
    Proposal rebasedCopy = state.proposals[3];
    rebasedCopy.baseAcceptedRevision = 3;

    struct Case {
        const char* name;
        std::vector<Proposal> list;
        EngineError::Kind expected;
    };
    // The names record which check wins. Duplicates and non-current entries report staleSelection
    // even with a contest in the list, and an empty list is stale too. R1 and R2 both target X,
    // which makes a conflict that requires review.
    const std::vector<Case> cases = {
        { "empty list", {}, EngineError::Kind::staleSelection },
        { "same id twice (before the contest check)", { state.proposals[2], state.proposals[2] },
            EngineError::Kind::staleSelection },
        { "not current (before the contest check)", { state.proposals[2], state.proposals[4] },
            EngineError::Kind::staleSelection },
        { "copy with other base revisions", { rebasedCopy }, EngineError::Kind::staleSelection },
        { "contest (before the chain check)",
            { state.proposals[0], state.proposals[1], state.proposals[2] },
            EngineError::Kind::conflictRequiresReview },
        { "two proposals on one claim",
            { state.proposals[3], state.proposals[0], state.proposals[1] },
            EngineError::Kind::conflictRequiresReview },
    };
    for (const Case& c : cases) {
        OpportunityState attempt = state;
        try {
            accept(attempt, c.list);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EngineError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.name;
        }
        EXPECT_EQ(attempt, state) << c.name;
    }
}

TEST(RemoveProposal, RemovesEveryElementWithTheIdAndKeepsOrder)
{
    OpportunityState state = baseState();
    state.proposals
        = { proposal("P1", ProposalOperation::add, claim("A", Checkpoint::pain, { refOne })),
              proposal("P2", ProposalOperation::add, claim("B", Checkpoint::pain, { refOne })),
              proposal("P1", ProposalOperation::add, claim("C", Checkpoint::pain, { refOne })),
              proposal("P3", ProposalOperation::add, claim("D", Checkpoint::pain, { refOne })) };
    // Both P1 entries are removed, including the later duplicate, and P2 and P3 keep their
    // relative order.
    removeProposal(state, "P1");
    EXPECT_EQ(proposalIDs(state.proposals), (std::vector<std::string> { "P2", "P3" }));
}

} // namespace
} // namespace norvail
