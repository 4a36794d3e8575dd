/*
 * Tests which call session is current, which call notes are shown, and when an insight bundle
 * still holds. Each test builds state through the shared sample helpers, then varies the phase,
 * sessions, source revisions, reviewed references, working revision or generation. Stored notes
 * are reduced like a call plan: facts, problems and interest citing a lapsed or reviewed revision
 * drop out, while a fit without citations stays. An insight bundle is either kept, with lapsed
 * recommendations or an older generation's question removed, or dropped entirely.
 */
#include "core/review/call_notes_currency.h"
#include "core/review/current_call.h"
#include "core/review/insights_currency.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::callSession;
using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;

TEST(CurrentCallSession, FollowsPhaseAndLastSession)
{
    struct Case {
        const char* name;
        ProcessingPhase phase;
        std::optional<Date> lastEnded;
        std::optional<std::string> expected;
    };
    // Only the last session is considered. While active or paused it is current only if it has not
    // ended, and while finalizing it stays current after ending. A stopped opportunity has none,
    // even with the session still open.
    const Case cases[] = {
        { "active, running", ProcessingPhase::active, std::nullopt, "LAST" },
        { "paused, running", ProcessingPhase::paused, std::nullopt, "LAST" },
        { "stopped, never ended", ProcessingPhase::stopped, std::nullopt, std::nullopt },
        { "finalizing, ended", ProcessingPhase::finalizing, 50.0, "LAST" },
        { "active, ended", ProcessingPhase::active, 50.0, std::nullopt },
        { "paused, ended", ProcessingPhase::paused, 50.0, std::nullopt },
    };
    for (const Case& c : cases) {
        OpportunityState state = test::stateWithSources({});
        state.phase = c.phase;
        state.sessions
            = std::vector<CallSession> { callSession("FIRST"), callSession("LAST", c.lastEnded) };
        EXPECT_EQ(currentCallSessionID(state), c.expected) << c.name;
    }
    OpportunityState none = test::stateWithSources({});
    none.phase = ProcessingPhase::active;
    // No sessions at all, whether absent or empty, gives no current session.
    EXPECT_FALSE(currentCallSessionID(none).has_value());
    none.sessions = std::vector<CallSession> {};
    EXPECT_FALSE(currentCallSessionID(none).has_value());
}

// One fact cites S1 and stays, one is uncited, and one cites S2 revision 1, which notesState
// supersedes. The interest also cites S2, and the fit cites nothing.
CallNotes storedNotes(std::string session, Date updatedAt)
{
    CallNotes notes;
    notes.sessionID = std::move(session);
    notes.updatedAt = updatedAt;
    notes.leadProfile
        = { CallPlan::Fact { "kept", { ref("S1", 1, "one") } }, CallPlan::Fact { "uncited", {} },
              CallPlan::Fact { "corrected away", { ref("S2", 1, "two") } } };
    notes.problem = CallPlan::Problem { { "slow" }, {}, { ref("S3", 1, "three") } };
    notes.interest
        = CallPlan::Interest { InterestLevel::high, { "keen" }, { ref("S2", 1, "two") } };
    notes.fit = CallPlan::Fit { FitVerdict::partial, {}, {}, {} };
    notes.gaps = { "Who signs?" };
    return notes;
}

OpportunityState notesState()
{
    // S2 has a second revision, so citations of its first lapse. Sessions A and B ended at 10 and
    // 20, and the stored notes list B (updated 900) before two entries for A.
    OpportunityState state
        = test::stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two"),
            noteSource("S3", "fact three"), noteSource("S2", "fact two corrected", 2) });
    state.sessions = std::vector<CallSession> { callSession("A", 10.0), callSession("B", 20.0) };
    state.callNotes = std::vector<CallNotes> { storedNotes("B", 900), storedNotes("A", 100),
        storedNotes("A", 200) };
    return state;
}

TEST(CallNotesQuery, LaterEntryOfTheSessionReducedToWhatHolds)
{
    const OpportunityState state = notesState();
    // Of A's two entries, the later one in the list, updated 200, is returned.
    const std::optional<CallNotes> notes = callNotes(state, "A");
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->updatedAt, 200);
    // Only the S1 fact survives: the uncited fact and the one on S2's first revision both drop.
    ASSERT_EQ(notes->leadProfile.size(), 1U);
    EXPECT_EQ(notes->leadProfile[0].text, "kept");
    EXPECT_EQ(notes->problem, storedNotes("A", 200).problem);
    EXPECT_FALSE(notes->interest.has_value());
    // A fit without citations stays.
    EXPECT_TRUE(notes->fit.has_value());
    EXPECT_EQ(notes->gaps, (std::vector<std::string> { "Who signs?" }));
    // A session with no stored notes gives none.
    EXPECT_FALSE(callNotes(state, "C").has_value());
}

TEST(CallNotesQuery, ReviewedCitationEmptiesTheProblemWhateverTheQuote)
{
    OpportunityState state = notesState();
    // A reviewed reference to S3 revision 1 empties the problem even though its quote differs from
    // the one the problem cites.
    state.callNotes->back().reviewedRefs = std::set<SourceRef> { ref("S3", 1, "another quote") };
    const std::optional<CallNotes> notes = callNotes(state, "A");
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->problem, CallPlan::Problem {});
}

TEST(CallNotesQuery, WithoutACurrentCallTheLastStoredEntryIsShown)
{
    const OpportunityState state = notesState();
    // No call is current here, so display falls back to the stored notes.
    const std::optional<CallNotes> notes = notesForDisplay(state);
    ASSERT_TRUE(notes.has_value());
    // The last entry, although the entry of B has a later update time.
    EXPECT_EQ(notes->sessionID, "A");
    EXPECT_EQ(notes->updatedAt, 200);
    EXPECT_FALSE(notesForDisplay(test::stateWithSources({})).has_value());
}

TEST(CallNotesQuery, DuringACallWithAPlanTheNotesComeFromThePlan)
{
    OpportunityState state = notesState();
    // An active phase, an open session C and a plan of the current generation make the plan the
    // source of the notes.
    state.phase = ProcessingPhase::active;
    state.sessions->push_back(callSession("C"));
    CallPlan plan;
    plan.id = "PLAN";
    plan.generation = test::sampleGeneration;
    plan.createdAt = 777;
    plan.leadProfile = { CallPlan::Fact { "from plan", { ref("S1", 1, "one") } } };
    plan.gaps = { "Budget?" };
    state.callPlan = plan;

    std::optional<CallNotes> notes = notesForDisplay(state);
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->sessionID, "C");
    // updatedAt takes the plan's createdAt.
    EXPECT_EQ(notes->updatedAt, 777);
    EXPECT_EQ(notes->leadProfile, plan.leadProfile);
    EXPECT_EQ(notes->gaps, plan.gaps);
    EXPECT_FALSE(notes->reviewedRefs.has_value());

    // Paused: no current plan, so the stored notes of the running call (none here).
    state.phase = ProcessingPhase::paused;
    EXPECT_FALSE(notesForDisplay(state).has_value());
    // Once stored notes for C exist, they are shown.
    state.callNotes->push_back(storedNotes("C", 300));
    notes = notesForDisplay(state);
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->updatedAt, 300);
}

// The question cites S1 and the two recommendations cite S1 and S2, each with a quote found in
// that source's text.
InsightBundle bundle(std::int64_t workingRevision, std::string generation)
{
    InsightBundle made;
    made.opportunityID = test::sampleOpportunityID;
    made.generation = std::move(generation);
    made.workingRevision = workingRevision;
    made.question = ModelQuestion { Checkpoint::pain, "What does it cost?", { ref("S1", 1, "one") },
        std::nullopt };
    made.recommendations
        = { Recommendation { "R1", "t", "a", "h", "v", "val", {}, { ref("S1", 1, "one") } },
              Recommendation { "R2", "t", "a", "h", "v", "val", {}, { ref("S2", 1, "two") } } };
    return made;
}

OpportunityState insightState()
{
    OpportunityState state
        = test::stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two") });
    // The bundle is made for revision 7, matching the state.
    state.workingRevision = 7;
    state.insights = bundle(7, test::sampleGeneration);
    return state;
}

TEST(CurrentInsights, WorkingRevisionAndGrounding)
{
    OpportunityState state = insightState();
    ASSERT_TRUE(currentInsights(state).has_value());
    EXPECT_EQ(*currentInsights(state), *state.insights);

    state.workingRevision = 8;
    // A working revision different from the bundle's retires the whole bundle.
    EXPECT_FALSE(currentInsights(state).has_value());

    state = insightState();
    // A recommendation without citations invalidates the whole bundle, not just itself.
    state.insights->recommendations[1].refs.clear();
    EXPECT_FALSE(currentInsights(state).has_value());

    state = insightState();
    // The quote "absent", which S1's text "fact one" does not contain, ungrounds the question and
    // with it the bundle.
    state.insights->question->refs = { ref("S1", 1, "absent") };
    EXPECT_FALSE(currentInsights(state).has_value());

    state = insightState();
    // An uncited question, unlike an uncited recommendation, is allowed.
    state.insights->question->refs.clear();
    EXPECT_TRUE(currentInsights(state).has_value());
}

TEST(CurrentInsights, PreviousGenerationLosesItsQuestionOnlyDuringACall)
{
    OpportunityState state = insightState();
    // A bundle from another generation still counts outside a call.
    state.insights->generation = "GEN-0";
    ASSERT_TRUE(currentInsights(state).has_value());
    EXPECT_TRUE(currentInsights(state)->question.has_value());

    // During a call the older generation's question is dropped, while its two recommendations
    // stay.
    state.phase = ProcessingPhase::active;
    state.sessions = std::vector<CallSession> { callSession("CALL") };
    ASSERT_TRUE(currentInsights(state).has_value());
    EXPECT_FALSE(currentInsights(state)->question.has_value());
    EXPECT_EQ(currentInsights(state)->recommendations.size(), 2U);
}

TEST(CurrentInsights, LapsedPremisesDropRecommendationsButContestsKeepTheQuestion)
{
    OpportunityState state = insightState();
    // GONE cites S2 revision 1 and is superseded. C cites S1 revision 1 and is contested by K.
    state.accepted = { claim("GONE", Checkpoint::pain, { ref("S2", 1, "two") }),
        claim("C", Checkpoint::pain, { ref("S1", 1, "one") }) };
    state.supersededClaimIDs = { "GONE" };
    state.proposals = { proposal("K", ProposalOperation::contest,
        claim("K", Checkpoint::pain, { ref("S2", 1, "fact") }), "C") };
    const std::optional<InsightBundle> current = currentInsights(state);
    ASSERT_TRUE(current.has_value());
    // R1 cites the contested claim's revision (not allowed); R2 the superseded claim's.
    EXPECT_TRUE(current->recommendations.empty());
    // The question also cites S1 revision 1, yet the contest does not remove it.
    EXPECT_TRUE(current->question.has_value());

    state.proposals.clear();
    const std::optional<InsightBundle> without = currentInsights(state);
    ASSERT_TRUE(without.has_value());
    // With the contest gone, R1's revision is allowed again, while R2 still rests on the
    // superseded claim's revision.
    ASSERT_EQ(without->recommendations.size(), 1U);
    EXPECT_EQ(without->recommendations[0].id, "R1");
}

} // namespace
} // namespace norvail
