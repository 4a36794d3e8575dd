/*
 * Checks the review queries over an opportunity record. They pick the latest revision of each
 * source, decide whether quoted citations are grounded in those sources, and narrow accepted
 * claims and proposals down to the current record. They also walk replacement chains and judge
 * whether cited premises are still usable. Most tests build a state with the sample-record
 * helpers, change its sources, claims, proposals or superseded IDs, and compare the returned IDs
 * with lists in stored order. The index tests show that a LatestSourceIndex reflects the sources
 * it was built from, lapses once they change, and can be handed to CurrentRecord, which answers
 * from it.
 */
#include "core/review/current_record.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;
using test::refOne;
using test::stateWithSources;

// Reduces sources to their revision keys so a whole result compares as one vector; the
// expectations show the key form, for example "B@2" for id B at revision 2.
std::vector<std::string> keysOf(const std::vector<Source>& sources)
{
    std::vector<std::string> keys;
    for (const Source& source : sources)
        keys.push_back(sourceRevisionKey(source.id, source.revision));
    return keys;
}

// Collects the id member of each value, for any type that has one, such as claims or proposals.
template <typename T> std::vector<std::string> idsOf(const std::vector<T>& values)
{
    std::vector<std::string> ids;
    for (const T& value : values)
        ids.push_back(value.id);
    return ids;
}

// Uses the id of each proposal's claim rather than the proposal's own id, so a chain can be
// checked by which claim ends up in the queue.
std::vector<std::string> claimIDsOf(const std::vector<Proposal>& proposals)
{
    std::vector<std::string> ids;
    for (const Proposal& value : proposals)
        ids.push_back(value.claim.id);
    return ids;
}

TEST(LatestSources, HighestRevisionWinsLaterOnTiesAndStoredOrderIsKept)
{
    const OpportunityState state = stateWithSources({
        noteSource("A", "a1", 1),
        noteSource("B", "b2", 2),
        noteSource("A", "a2", 2),
        noteSource("B", "b1", 1),
        noteSource("C", "c1 first", 1),
        noteSource("C", "c1 second", 1),
    });
    const std::vector<Source> latest = latestSources(state);
    // The order follows where each winning entry is stored. B@2 is stored second, A@2 third and
    // the later C entry last, so B comes before A although A's first entry is stored first.
    EXPECT_EQ(keysOf(latest), (std::vector<std::string> { "B@2", "A@2", "C@1" }));
    // C has two entries at revision 1, and the later stored one wins the tie.
    EXPECT_EQ(latest[2].text, "c1 second");
    EXPECT_TRUE(latestSources(stateWithSources({})).empty());
}

TEST(LatestSources, AnIndexLapsesWhenItsSourcesChangeAndOnlyThen)
{
    // The index is built from a one-source state, and the later steps change that same state
    // underneath it.
    OpportunityState state = stateWithSources({ noteSource("A", "alpha", 1) });
    const LatestSourceIndex before(state);
    EXPECT_TRUE(before.isCurrent());
    // Changes elsewhere in the record leave it current.
    state.accepted.push_back(claim("C", Checkpoint::pain, { ref("A", 1, "alpha") }));
    state.workingRevision += 1;
    // Adding a claim and bumping workingRevision touch only fields outside sources, so the index
    // still holds.
    EXPECT_TRUE(before.isCurrent());

    // A newer revision: the old index would still call revision 1 the latest.
    state.sources.push_back(noteSource("A", "alpha, corrected", 2));
    EXPECT_FALSE(before.isCurrent());
    // A lapsed index still answers from the sources it was built from, so callers must check
    // isCurrent before trusting find.
    EXPECT_EQ(before.find("A")->revision, 1);
    const LatestSourceIndex after(state);
    EXPECT_TRUE(after.isCurrent());
    EXPECT_EQ(after.find("A")->revision, 2);

    // A flag written in place.
    state.sources[0].probableEcho = true;
    // Changing a flag on a stored source, without adding one, is enough to lapse the index.
    EXPECT_FALSE(after.isCurrent());

    // The review state takes an index built elsewhere and answers from it.
    const auto shared = std::make_shared<const LatestSourceIndex>(state);
    const CurrentRecord record(state, shared);
    // The record returns the very index it was given, by address, not a copy.
    EXPECT_EQ(&record.latest(), shared.get());
    // Revision 1 of A is no longer the latest, so a quote of it no longer grounds.
    EXPECT_FALSE(record.supports({ ref("A", 1, "alpha") }));
    EXPECT_TRUE(record.supports({ ref("A", 2, "corrected") }));
}

TEST(Supports, GroundingOfOneCitation)
{
    Source corrected = noteSource("OLD", "the invoices are retyped", 1);
    Source correction = noteSource("OLD", "the invoices are scanned", 2);
    Source echo = noteSource("ECHO", "we send them by post", 1);
    echo.probableEcho = true;
    Source echoFalse = noteSource("QUIET", "the team is small", 1);
    echoFalse.probableEcho = false;
    Source draft = noteSource("DRAFT", "not final yet", 1);
    draft.finalized = false;
    Source foreign = noteSource("FOREIGN", "another lead says this", 1);
    foreign.opportunityID = "OPP-2";
    // Stored composed: "café" and the family emoji as one cluster.
    Source accented = noteSource(
        "ACCENT", "Caf\u00E9 orders \U0001F468\u200D\U0001F469\u200D\U0001F467 end", 1);

    // U+212A KELVIN SIGN is canonically the letter K.
    Source kelvin = noteSource("KELVIN", "Cooled to 4 \u212A overnight", 1);
    // PLAIN and LINES are built without a revision argument, and the cases below cite them as
    // revision 1.
    const OpportunityState state = stateWithSources({ corrected, correction, echo, echoFalse, draft,
        foreign, accented, noteSource("PLAIN", "Monthly close"),
        noteSource("LINES", "first line\r\nsecond line"), kelvin });

    // Each case is one citation and whether it should ground; the name is streamed into any
    // failure message.
    struct Case {
        const char* name;
        SourceRef citation;
        bool grounded;
    };
    // A quote holds only when it is a non-empty, exact-case, exact-whitespace substring of the
    // latest finalized, unflagged revision from this opportunity. Composed and decomposed forms
    // are treated as equivalent, and a match must start and end on user-perceived character
    // boundaries. So "Caf" holds but "Cafe" splits e from its accent, and CR LF counts as one
    // character.
    const Case cases[] = {
        { "latest revision, inner quote", ref("OLD", 2, "are scanned"), true },
        { "stale revision", ref("OLD", 1, "are retyped"), false },
        { "revision that does not exist", ref("OLD", 3, "are scanned"), false },
        { "quote at the start of the text", ref("PLAIN", 1, "Monthly"), true },
        { "quote at the end of the text", ref("PLAIN", 1, "close"), true },
        { "quote is the whole text", ref("PLAIN", 1, "Monthly close"), true },
        { "empty quote", ref("PLAIN", 1, ""), false },
        { "letter case differs", ref("PLAIN", 1, "monthly close"), false },
        { "white space differs", ref("PLAIN", 1, "Monthly  close"), false },
        { "flagged echo", ref("ECHO", 1, "by post"), false },
        { "echo flag false", ref("QUIET", 1, "team"), true },
        { "not finalized", ref("DRAFT", 1, "final"), false },
        { "another opportunity", ref("FOREIGN", 1, "another lead"), false },
        { "unknown id", ref("NOPE", 1, "x"), false },
        { "decomposed quote of a composed text", ref("ACCENT", 1, "Cafe\u0301 orders"), true },
        { "composed quote", ref("ACCENT", 1, "Caf\u00E9"), true },
        { "quote ending inside a composed letter", ref("ACCENT", 1, "Caf"), true },
        { "quote splitting a combining sequence", ref("ACCENT", 1, "Cafe"), false },
        { "quote splitting an emoji cluster", ref("ACCENT", 1, "\U0001F468\u200D\U0001F469"),
            false },
        { "quote ending inside CR LF", ref("LINES", 1, "first line\r"), false },
        { "quote ending after CR LF", ref("LINES", 1, "first line\r\n"), true },
        { "quote starting inside CR LF", ref("LINES", 1, "\nsecond"), false },
        { "ASCII quote of a canonically equivalent letter", ref("KELVIN", 1, "4 K over"), true },
        { "whole emoji cluster at a boundary",
            ref("ACCENT", 1, "\U0001F468\u200D\U0001F469\u200D\U0001F467 end"), true },
    };
    // Each citation is tested alone, so every case decides grounding for one source.
    for (const Case& c : cases)
        EXPECT_EQ(supports(state, { c.citation }), c.grounded) << c.name;
}

TEST(Supports, DecomposedSourceTextIsComparedComposed)
{
    const OpportunityState state = stateWithSources({ noteSource("N", "Re\u0301sume\u0301 sent") });
    EXPECT_TRUE(supports(state, { ref("N", 1, "R\u00E9sum\u00E9") }));
    // "Re" stops between e and its combining accent, so it is refused even though the stored text
    // begins with those code points.
    EXPECT_FALSE(supports(state, { ref("N", 1, "Re") }));
}

TEST(Supports, ListNeedsEveryCitationAndIsFalseWhenEmpty)
{
    const OpportunityState state
        = stateWithSources({ noteSource("A", "alpha"), noteSource("B", "beta") });
    // "bet" is a prefix of "beta", which is enough; the whole list holds because each citation
    // holds.
    EXPECT_TRUE(supports(state, { ref("A", 1, "alpha"), ref("B", 1, "bet") }));
    EXPECT_FALSE(supports(state, { ref("A", 1, "alpha"), ref("B", 1, "gamma") }));
    // An empty list grounds nothing, rather than holding vacuously.
    EXPECT_FALSE(supports(state, {}));
    // With no sources, every citation names an unknown id.
    EXPECT_FALSE(supports(stateWithSources({}), { ref("A", 1, "alpha") }));
}

// Sources S1..S3 with text "fact one" etc., all grounding.
OpportunityState reviewState()
{
    return stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two"),
        noteSource("S3", "fact three") });
}

TEST(ReviewQueries, SourceValidAcceptedDropsSupersededUncitedAndUngrounded)
{
    OpportunityState state = reviewState();
    state.accepted = {
        claim("C1", Checkpoint::pain, { ref("S1", 1, "one") }),
        claim("C2", Checkpoint::pain, {}),
        claim("C3", Checkpoint::pain, { ref("S2", 1, "missing") }),
        claim("C4", Checkpoint::pain, { ref("S2", 1, "two") }),
        claim("C5", Checkpoint::pain, { ref("S3", 1, "three") }),
    };
    state.supersededClaimIDs = { "C4" };
    // C2 has no citations, C3's quote is absent from S2, and C4 is superseded, which leaves C1 and
    // C5 in stored order.
    EXPECT_EQ(idsOf(sourceValidAccepted(state)), (std::vector<std::string> { "C1", "C5" }));

    // A correction of S1 takes C1 out of the confirmed record.
    state.sources.push_back(noteSource("S1", "fact one corrected", 2));
    // Unlike sourceValidAccepted above, currentAccepted drops C1 once S1 revision 2 exists,
    // because its citation is stale.
    EXPECT_EQ(idsOf(currentAccepted(state)), (std::vector<std::string> { "C5" }));
}

TEST(ReviewQueries, ValidatedProposalsFollowTargetsInStoredOrder)
{
    OpportunityState state = reviewState();
    // X is the accepted claim that P3, P5 and P6 name as their target.
    state.accepted = { claim("X", Checkpoint::workflow, { ref("S1", 1, "one") }) };
    const SourceRef good = ref("S2", 1, "two");
    state.proposals = {
        // Replaces the claim of an add that only comes later: not valid.
        proposal("P0", ProposalOperation::replace, claim("Z", Checkpoint::pain, { good }), "Y"),
        proposal("P1", ProposalOperation::add, claim("Y", Checkpoint::pain, { good })),
        proposal("P2", ProposalOperation::replace, claim("Y2", Checkpoint::pain, { good }), "Y"),
        proposal("P3", ProposalOperation::add, claim("W", Checkpoint::pain, { good }), "X"),
        proposal("P4", ProposalOperation::withdraw, claim("V", Checkpoint::pain, { good })),
        proposal("P5", ProposalOperation::contest,
            claim("U", Checkpoint::pain, { ref("S3", 2, "three") }), "X"),
        proposal("P6", ProposalOperation::contest, claim("T", Checkpoint::pain, { good }), "X"),
        proposal(
            "P7", ProposalOperation::replace, claim("S", Checkpoint::pain, { good }), "missing"),
    };
    // P0 names Y before any proposal adds it; P3 is an add that names a target; P4 is a withdrawal
    // with no target; P5 cites S3 revision 2, which does not exist; P7's target is unknown.
    EXPECT_EQ(idsOf(validatedProposals(state)), (std::vector<std::string> { "P1", "P2", "P6" }));
    // P1 is replaced by P2 in the queue; X is contested so it leaves the confirmed record.
    EXPECT_EQ(idsOf(currentProposals(state)), (std::vector<std::string> { "P2", "P6" }));
    // X was the only accepted claim, so contesting it leaves none.
    EXPECT_TRUE(currentAccepted(state).empty());
}

TEST(ReviewQueries, SupersededProposalClaimIsLeftOut)
{
    OpportunityState state = reviewState();
    state.proposals = { proposal(
        "P1", ProposalOperation::add, claim("Y", Checkpoint::pain, { ref("S1", 1, "one") })) };
    state.supersededClaimIDs = { "Y" };
    // The proposal itself is well formed, so only its superseded claim ID keeps it out.
    EXPECT_TRUE(validatedProposals(state).empty());
}

TEST(ReviewQueries, DraftClaimsAcceptTheNewestLinkOfAChain)
{
    OpportunityState state = reviewState();
    state.accepted = { claim("A", Checkpoint::workflow, { refOne }),
        claim("B", Checkpoint::pain, { refOne }), claim("C", Checkpoint::ownership, { refOne }) };
    state.proposals = {
        proposal("P1", ProposalOperation::add, claim("X", Checkpoint::pain, { refOne })),
        proposal("P2", ProposalOperation::replace, claim("Y", Checkpoint::pain, { refOne }), "X"),
        proposal("P3", ProposalOperation::withdraw, claim("Bw", Checkpoint::pain, { refOne }), "B"),
        proposal(
            "P4", ProposalOperation::replace, claim("A2", Checkpoint::workflow, { refOne }), "A"),
    };
    // X is replaced by Y, so only the newest link of that chain stays queued, and the withdrawal
    // keeps its own claim Bw.
    EXPECT_EQ(claimIDsOf(currentProposals(state)), (std::vector<std::string> { "Y", "Bw", "A2" }));
    // A is replaced and B is withdrawn, so only C is still accepted.
    EXPECT_EQ(idsOf(currentAccepted(state)), (std::vector<std::string> { "C" }));
    // Accepted claims come first, then the claims of queued proposals; the withdrawal adds no
    // claim, so Bw is absent.
    EXPECT_EQ(idsOf(draftClaims(state)), (std::vector<std::string> { "C", "Y", "A2" }));
}

TEST(ReviewQueries, AncestorsFollowTheChainAndStopOnALoop)
{
    OpportunityState state = reviewState();
    state.proposals = {
        proposal("P1", ProposalOperation::replace, claim("B", Checkpoint::pain, { refOne }), "A"),
        proposal("P2", ProposalOperation::replace, claim("C", Checkpoint::pain, { refOne }), "B"),
        proposal("P3", ProposalOperation::replace, claim("A", Checkpoint::pain, { refOne }), "C"),
    };
    const Proposal next
        = proposal("P4", ProposalOperation::replace, claim("D", Checkpoint::pain, { refOne }), "C");
    // The walk goes from C to B to A, then meets P3, which leads back to C; it stops there instead
    // of looping, and D itself is not included.
    EXPECT_EQ(ancestors(state, next), (std::set<std::string> { "A", "B", "C" }));
    // An add names no target, so it has no ancestors.
    EXPECT_TRUE(ancestors(
        state, proposal("P5", ProposalOperation::add, claim("E", Checkpoint::pain, { refOne })))
                    .empty());

    // A chain that ends at a claim with no proposal behind it.
    state.proposals.pop_back();
    // Without P3, A has no proposal behind it, so the walk ends at A with the same three claims.
    EXPECT_EQ(ancestors(state, next), (std::set<std::string> { "A", "B", "C" }));
    state.proposals.clear();
    // With no proposals, only the direct target C is known.
    EXPECT_EQ(ancestors(state, next), (std::set<std::string> { "C" }));
}

TEST(PremisesCurrent, ContestsWithdrawalsAndSupersededClaims)
{
    OpportunityState state
        = stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two"),
            noteSource("S3", "fact three"), noteSource("S4", "fact four") });
    state.accepted = { claim("C", Checkpoint::pain, { ref("S1", 1, "fact") }),
        claim("OLD", Checkpoint::pain, { ref("S2", 1, "two") }),
        claim("R", Checkpoint::pain, { ref("S4", 1, "four") }) };
    state.supersededClaimIDs = { "OLD" };
    state.proposals = {
        proposal("P1", ProposalOperation::contest,
            claim("K", Checkpoint::pain, { ref("S3", 1, "three") }), "C"),
    };

    // A different quote of the contested claim's source revision.
    const std::vector<SourceRef> contested { ref("S1", 1, "one") };
    // C is contested, and a different quote of C's source revision S1@1 still passes for questions
    // but not as a current premise.
    EXPECT_TRUE(hasQuestionPremises(state, contested));
    EXPECT_FALSE(hasCurrentPremises(state, contested));
    // The contest's own claim is blocked too when contests are not allowed.
    EXPECT_FALSE(hasCurrentPremises(state, { ref("S3", 1, "fact") }));
    EXPECT_TRUE(hasQuestionPremises(state, { ref("S3", 1, "fact") }));
    // The superseded claim's source revision is stale either way.
    EXPECT_FALSE(hasQuestionPremises(state, { ref("S2", 1, "fact") }));
    // S4 is cited only by R, which nothing contests, replaces or supersedes.
    EXPECT_TRUE(hasCurrentPremises(state, { ref("S4", 1, "fact") }));

    state.withdrawnPremiseRefs = std::set<SourceRef> { ref("S4", 1, "other quote") };
    // Withdrawn premises match on source and revision, not on quote, so "other quote" blocks the
    // citation of "fact".
    EXPECT_FALSE(hasQuestionPremises(state, { ref("S4", 1, "fact") }));

    // An empty premise list is current, unlike the empty list in supports.
    EXPECT_TRUE(premisesCurrent(state, {}, ContestedPremises::refused));
    // Premises must also be grounded: "not there" is not in S4's text, so allowing contests does
    // not help.
    EXPECT_FALSE(premisesCurrent(state, { ref("S4", 1, "not there") }, ContestedPremises::allowed));
}

TEST(PremisesCurrent, ReplaceTargetIsStaleButContestIsNot)
{
    OpportunityState state = reviewState();
    state.accepted = { claim("C", Checkpoint::pain, { ref("S1", 1, "one") }) };
    state.proposals = { proposal("P1", ProposalOperation::replace,
        claim("D", Checkpoint::pain, { ref("S2", 1, "two") }), "C") };
    // C's source revision is stale once a replacement targets C, while D's own citation of S2 is
    // still usable.
    EXPECT_FALSE(hasQuestionPremises(state, { ref("S1", 1, "fact") }));
    EXPECT_TRUE(hasQuestionPremises(state, { ref("S2", 1, "fact") }));
}

TEST(ReviewQueries, NothingChangesTheState)
{
    OpportunityState state = reviewState();
    state.accepted = { claim("C", Checkpoint::pain, { ref("S1", 1, "one") }) };
    state.proposals = { proposal("P1", ProposalOperation::replace,
        claim("D", Checkpoint::pain, { ref("S2", 1, "two") }), "C") };
    // This copy is compared as a whole after the queries, so any write they make to the state
    // fails the test.
    const OpportunityState before = state;
    (void)latestSources(state);
    (void)draftClaims(state);
    (void)premisesCurrent(state, { ref("S1", 1, "one") }, ContestedPremises::refused);
    EXPECT_EQ(state, before);
}

} // namespace
} // namespace norvail
