/*
 * Tests the queries that decide which parts of a stored call plan, a quick pick and the newest
 * speech line still hold for an opportunity's current state. Each test starts from planState, a
 * call in progress with two note sources, one call line and a stored plan. It then changes one
 * thing: the phase, generation, proposals, retired keys, reviewed references or a source revision.
 * Finally it checks which moves, facts and sections survive. A citation to a lapsed, contested or
 * reviewed source revision removes the item citing it, and an uncited fact is dropped. An uncited
 * move stays until its checkpoint is covered.
 */
#include "core/review/call_plan_currency.h"

#include "core/review/quick_pick_currency.h"
#include "core/review/speech_sources.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;
using test::speechSource;

using test::refOne;
using test::refTwo;

// Builds a move whose question reads "Ask about <id>?", so the moves' questions differ by id.
PlanMove move(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs)
{
    return PlanMove { std::move(id), checkpoint, "Ask about " + id + "?", "why", "when",
        std::move(refs) };
}

// Holds three facts, the middle one uncited, and three moves on pain, workflow and ownership,
// again with the middle one uncited. The problem and interest cite refTwo, which the tests below
// show to be revision 1 of S2, and the fit has no citations.
CallPlan storedPlan()
{
    CallPlan plan;
    plan.id = "PLAN";
    plan.generation = test::sampleGeneration;
    plan.createdAt = 42;
    plan.leadProfile = { CallPlan::Fact { "fact one", { refOne } },
        CallPlan::Fact { "uncited", {} }, CallPlan::Fact { "fact two", { refTwo } } };
    plan.problem = CallPlan::Problem { { "slow" }, { "late" }, { refTwo } };
    plan.gaps = { "Who signs?" };
    plan.moves = { move("M1", Checkpoint::pain, { refOne }), move("M2", Checkpoint::workflow, {}),
        move("M3", Checkpoint::ownership, { refTwo }) };
    plan.interest = CallPlan::Interest { InterestLevel::high, { "keen" }, { refTwo } };
    plan.fit = CallPlan::Fit::unknown();
    return plan;
}

// L1 is the only call line, captured at 10, and its key L1@1 is what the listening pick records.
OpportunityState planState()
{
    OpportunityState state = test::stateInCall({ noteSource("S1", "fact one"),
        noteSource("S2", "fact two"), speechSource("L1", "We retype it.", "CALL", 10) });
    state.callPlan = storedPlan();
    return state;
}

std::vector<std::string> moveIDs(const CallPlan& plan)
{
    std::vector<std::string> ids;
    for (const PlanMove& value : plan.moves)
        ids.push_back(value.id);
    return ids;
}

// Outside an active phase, or with a plan from another generation, the plan neither counts as
// current nor as stored.
TEST(CurrentCallPlan, OnlyInTheCurrentGenerationWhileActive)
{
    for (ProcessingPhase phase :
        { ProcessingPhase::paused, ProcessingPhase::finalizing, ProcessingPhase::stopped }) {
        OpportunityState state = planState();
        state.phase = phase;
        EXPECT_FALSE(currentCallPlan(state).has_value());
        EXPECT_FALSE(hasStoredCallPlan(state));
    }
    OpportunityState older = planState();
    older.callPlan->generation = "GEN-0";
    EXPECT_FALSE(currentCallPlan(older).has_value());
    EXPECT_FALSE(hasStoredCallPlan(older));

    const OpportunityState state = planState();
    ASSERT_TRUE(currentCallPlan(state).has_value());
    const CallPlan current = *currentCallPlan(state);
    EXPECT_EQ(moveIDs(current), (std::vector<std::string> { "M1", "M2", "M3" }));
    // The uncited middle fact is dropped, leaving fact one and fact two. Uncited move M2 stays
    // because workflow is not yet covered.
    ASSERT_EQ(current.leadProfile.size(), 2U);
    EXPECT_EQ(current.leadProfile[1].text, "fact two");
    EXPECT_EQ(current.problem, state.callPlan->problem);
    EXPECT_EQ(callPlanUsableMoveCount(state), 3U);
}

TEST(CurrentCallPlan, UncitedMoveLeavesOnceItsCheckpointIsSufficient)
{
    OpportunityState state = planState();
    // A pending, not accepted, sufficient workflow claim is enough to remove uncited M2, so the
    // draft is what counts here.
    state.proposals = { proposal("P", ProposalOperation::add,
        claim("W", Checkpoint::workflow, { refOne }, Attribution::observedRecord, true)) };
    EXPECT_EQ(moveIDs(*currentCallPlan(state)), (std::vector<std::string> { "M1", "M3" }));
    // A cited move of a sufficient checkpoint stays.
    state.proposals.push_back(proposal("Q", ProposalOperation::add,
        claim("X", Checkpoint::pain, { refOne }, Attribution::observedRecord, true)));
    EXPECT_EQ(moveIDs(*currentCallPlan(state)), (std::vector<std::string> { "M1", "M3" }));
}

TEST(CurrentCallPlan, RetiredKeysAndReviewedQuotes)
{
    OpportunityState state = planState();
    // Retiring one move's deduplication key removes just that move.
    state.retiredCueKeys = { state.callPlan->moves[0].deduplicationKey() };
    EXPECT_EQ(moveIDs(*currentCallPlan(state)), (std::vector<std::string> { "M2", "M3" }));

    state = planState();
    // The reviewed reference matches S2 revision 1 whatever its quote, so everything citing refTwo
    // goes: M3, fact two, the problem and the interest.
    state.callPlan->reviewedRefs = { ref("S2", 1, "a different quote") };
    const CallPlan current = *currentCallPlan(state);
    EXPECT_EQ(moveIDs(current), (std::vector<std::string> { "M1", "M2" }));
    ASSERT_EQ(current.leadProfile.size(), 1U);
    EXPECT_EQ(current.problem, CallPlan::Problem {});
    EXPECT_FALSE(current.interest.has_value());
    // Without citations the fit stays.
    EXPECT_EQ(current.fit, CallPlan::Fit::unknown());
    // Reviewed references and gaps are copied through unchanged.
    EXPECT_EQ(current.reviewedRefs, state.callPlan->reviewedRefs);
    EXPECT_EQ(current.gaps, state.callPlan->gaps);
}

TEST(CurrentCallPlan, MovesTolerateContestsTheRestDoesNot)
{
    OpportunityState state = planState();
    // C cites refTwo and the contest K cites refOne, so both revisions are contested. Moves keep
    // them, but facts, problem and interest citing either are dropped.
    state.accepted = { claim("C", Checkpoint::ownership, { refTwo }) };
    state.proposals = { proposal(
        "K", ProposalOperation::contest, claim("K", Checkpoint::ownership, { refOne }), "C") };
    const CallPlan current = *currentCallPlan(state);
    EXPECT_EQ(moveIDs(current), (std::vector<std::string> { "M1", "M2", "M3" }));
    // Both facts rest on contested revisions (the contested claim's and the contest's own).
    EXPECT_TRUE(current.leadProfile.empty());
    EXPECT_EQ(current.problem, CallPlan::Problem {});
    EXPECT_FALSE(current.interest.has_value());
}

TEST(CurrentCallPlan, CorrectedSourceEmptiesTheProblemAndDropsItsMove)
{
    OpportunityState state = planState();
    // A second revision of S2 makes refTwo's citations lapse, removing M3, the problem and the
    // interest, yet the plan still counts as stored.
    state.sources.push_back(noteSource("S2", "fact two, corrected", 2));
    const CallPlan current = *currentCallPlan(state);
    EXPECT_EQ(moveIDs(current), (std::vector<std::string> { "M1", "M2" }));
    EXPECT_EQ(current.problem, CallPlan::Problem {});
    EXPECT_FALSE(current.interest.has_value());
    EXPECT_TRUE(hasStoredCallPlan(state));
}

// A pick with no move and no question stays current only while the plan, the generation and the
// newest speech key L1@1 are unchanged.
QuickPick listeningPick()
{
    QuickPick pick;
    pick.generation = test::sampleGeneration;
    pick.newestSourceKey = "L1@1";
    pick.planID = "PLAN";
    return pick;
}

QuickPick movePick(const PlanMove& chosen)
{
    // Copies the chosen move's id, question and key, the fields a move pick is checked against.
    QuickPick pick = listeningPick();
    pick.moveID = chosen.id;
    pick.question = chosen.question();
    pick.deduplicationKey = chosen.deduplicationKey();
    return pick;
}

TEST(PickIsCurrent, ListeningPickUntilNewSpeech)
{
    OpportunityState state = planState();
    EXPECT_TRUE(pickIsCurrent(state, listeningPick()));

    QuickPick withQuestion = listeningPick();
    withQuestion.question = ModelQuestion { Checkpoint::pain, "Why?", {}, std::nullopt };
    // A question with no move id makes the listening pick invalid.
    EXPECT_FALSE(pickIsCurrent(state, withQuestion));

    // New speech moves the newest key past L1@1, so the old pick lapses.
    state.sources.push_back(speechSource("L2", "And then?", "CALL", 11));
    EXPECT_FALSE(pickIsCurrent(state, listeningPick()));

    state = planState();
    state.phase = ProcessingPhase::paused;
    EXPECT_FALSE(pickIsCurrent(state, listeningPick()));
    state = planState();
    state.callPlan->id = "NEW-PLAN";
    EXPECT_FALSE(pickIsCurrent(state, listeningPick()));
}

TEST(PickIsCurrent, MovePickFollowsItsMove)
{
    OpportunityState state = planState();
    const PlanMove chosen = state.callPlan->moves[2];
    ASSERT_TRUE(pickIsCurrent(state, movePick(chosen)));
    // Nothing is stored yet, so there is no current pick even though a pick would qualify.
    ASSERT_TRUE(currentQuickPick(state) == std::nullopt);
    state.quickPick = movePick(chosen);
    EXPECT_EQ(currentQuickPick(state), movePick(chosen));

    QuickPick otherKey = movePick(chosen);
    // The pick's key must equal its move's key.
    otherKey.deduplicationKey = "model-other";
    EXPECT_FALSE(pickIsCurrent(state, otherKey));

    // The move's citation is corrected away, so the move leaves the current plan.
    OpportunityState corrected = planState();
    corrected.sources.push_back(noteSource("S2", "changed", 2));
    EXPECT_FALSE(pickIsCurrent(corrected, movePick(chosen)));

    // The reworded question's own key is retired.
    OpportunityState retired = planState();
    QuickPick reworded = movePick(chosen);
    // Rewording the question alone keeps the pick current. It lapses only once the reworded
    // question's own key is retired.
    reworded.question->text = "So who owns it?";
    retired.retiredCueKeys = { reworded.question->deduplicationKey() };
    EXPECT_FALSE(pickIsCurrent(retired, reworded));
    EXPECT_TRUE(pickIsCurrent(planState(), reworded));
}

TEST(NewestSpeechKey, CallLinesRankByCaptureEndOtherwiseListOrder)
{
    // LATE ends at 9 and EARLY at 2. The note is not speech but still counts as finalized.
    OpportunityState state = test::stateWithSources({ speechSource("LATE", "late", "CALL", 9),
        speechSource("EARLY", "early", "CALL", 2), noteSource("NOTE", "typed") });
    // No current call: the last speech source in list order.
    EXPECT_EQ(newestSpeechKey(state, std::nullopt), "EARLY@1");
    // Finalized lines include notes, so NOTE, last in list order, wins.
    EXPECT_EQ(newestFinalizedKey(state, std::nullopt), "NOTE@1");
    state.phase = ProcessingPhase::active;
    state.sessions = std::vector<CallSession> { test::callSession("CALL") };
    // With an active call session, capture end decides: LATE at 9 beats EARLY at 2.
    EXPECT_EQ(newestSpeechKey(state, std::nullopt), "LATE@1");
    EXPECT_EQ(newestSpeechKey(state, std::set<std::string> { "EARLY", "NOTE" }), "EARLY@1");
    // The allowed set filters the candidates, so a set holding only a note yields no speech key.
    EXPECT_EQ(newestSpeechKey(state, std::set<std::string> { "NOTE" }), std::nullopt);
}

TEST(NewestSpeechKey, TiesGoToTheLaterLineAndLinesLeftOutNeverWin)
{
    // Capture ends A 5, B 7, C 7, D 9 (another opportunity's), E 3, F 11 (an echo).
    std::vector<Source> sources
        = { speechSource("A", "a", "CALL", 5), speechSource("B", "b", "CALL", 7),
              speechSource("C", "c", "CALL", 7), speechSource("D", "d", "CALL", 9),
              speechSource("E", "e", "CALL", 3), speechSource("F", "f", "CALL", 11) };
    // D belongs to another opportunity and F is a probable echo, so neither can win, though F ends
    // latest.
    sources[3].opportunityID = "OTHER";
    sources[5].probableEcho = true;
    OpportunityState state = test::stateInCall(std::move(sources));
    state.sessions = std::vector<CallSession> { test::callSession("CALL") };
    struct Case {
        std::optional<std::set<std::string>> allowed;
        std::optional<std::string> newest;
    };
    // With all lines, B and C tie at 7 and the later C wins. {A,B,E} gives B at 7. {A,D,E,F} gives
    // A at 5, since D and F are excluded and E ends at 3. {D,F} leaves nothing.
    const Case cases[] = {
        { std::nullopt, "C@1" },
        { std::set<std::string> { "A", "B", "E" }, "B@1" },
        { std::set<std::string> { "B", "C" }, "C@1" },
        { std::set<std::string> { "A", "D", "E", "F" }, "A@1" },
        { std::set<std::string> { "D", "F" }, std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(newestSpeechKey(state, test.allowed), test.newest);

    // Without a current call every line ranks alike: the last one that counts.
    state.sessions.reset();
    // With no session, list order rules: E is last once F, the echo, is excluded. From {A,D} only
    // A counts.
    EXPECT_EQ(newestSpeechKey(state, std::nullopt), "E@1");
    EXPECT_EQ(newestSpeechKey(state, std::set<std::string> { "A", "D" }), "A@1");
}

} // namespace
} // namespace norvail
