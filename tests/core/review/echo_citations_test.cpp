/*
 * Checks droppingEchoCitations, which removes every part of an analysis result that cites a source
 * whose latest revision is flagged as a probable echo, together with its helpers citesEcho,
 * echoSourceIDs and cleanedOfEcho. The fixtures build a state with one clean note and an echo note
 * in two revisions, and a result whose proposals, recommendations, question, answer and call plan
 * mix clean and echo citations. The tests cover four cases: nothing changes without a flag,
 * echo-citing parts are removed or reset, a plan left with no usable move moves to the notes plan,
 * and an already withheld notes plan is cleaned too.
 */
#include "core/review/echo_citations.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;

const SourceRef clean = ref("CLEAN", 1, "clean");
const SourceRef echoed = ref("ECHO", 2, "echo");

// ECHO gets two revisions and only the latest, revision 2, takes the flag; EchoTestComparesIdsOnly
// shows that a flag on revision 1 alone makes nothing echo.
OpportunityState stateWithEcho(bool flagged)
{
    Source first = noteSource("ECHO", "old echo words", 1);
    Source latest = noteSource("ECHO", "echo words", 2);
    latest.probableEcho = flagged;
    return test::stateWithSources({ noteSource("CLEAN", "clean words"), first, latest });
}

PlanMove move(std::string id, std::vector<SourceRef> refs, std::string text = "What happens then?")
{
    return PlanMove { std::move(id), Checkpoint::workflow, std::move(text), "why", "when",
        std::move(refs) };
}

// Each cited section mixes clean and echo citations differently: the second fact cites both,
// problem and interest cite echo alone, and fit cites ECHO revision 1, which still counts because
// only ids are compared. Gaps and doNotAsk carry no citations, so they should survive.
CallPlan plan(std::vector<PlanMove> moves)
{
    CallPlan made;
    made.id = "PLAN";
    made.generation = test::sampleGeneration;
    made.moves = std::move(moves);
    made.leadProfile = { CallPlan::Fact { "clean fact", { clean } },
        CallPlan::Fact { "echo fact", { clean, echoed } } };
    made.problem = CallPlan::Problem { { "slow" }, { "late" }, { echoed } };
    made.interest = CallPlan::Interest { InterestLevel::high, { "keen" }, { echoed } };
    made.fit
        = CallPlan::Fit { FitVerdict::strong, { "match" }, { "gap" }, { ref("ECHO", 1, "old") } };
    made.gaps = { "Who approves?" };
    made.doNotAsk = { "Budget" };
    return made;
}

// P2, R2, the question, the answer and move M1 cite ECHO, while P1, R1 and M2 cite only CLEAN, so
// cleaning keeps exactly one entry of each list.
AnalysisResult result()
{
    AnalysisResult made;
    made.proposals = { proposal(
                           "P1", ProposalOperation::add, claim("A", Checkpoint::pain, { clean })),
        proposal("P2", ProposalOperation::add, claim("B", Checkpoint::pain, { clean, echoed })) };
    made.insights.recommendations
        = { Recommendation { "R1", "t", "a", "h", "v", "val", {}, { clean } },
              // Cites an earlier revision of the echo source: only ids are compared.
              Recommendation { "R2", "t", "a", "h", "v", "val", {}, { ref("ECHO", 1, "old") } } };
    made.insights.question = ModelQuestion { Checkpoint::pain, "Why?", { echoed }, std::nullopt };
    made.answered = AnalysisResult::Answer { "CUE", { echoed } };
    made.plan = plan({ move("M1", { echoed }), move("M2", { clean }) });
    return made;
}

TEST(EchoCitations, NothingFlaggedReturnsTheResultUnchanged)
{
    AnalysisResult given = result();
    given.plan = plan({ move("M1", { echoed }) }); // no usable move, yet untouched
    // With no flagged source the result comes back equal, even though its only move cites ECHO and
    // would otherwise be withheld.
    EXPECT_EQ(droppingEchoCitations(stateWithEcho(false), given), given);
}

TEST(EchoCitations, EveryEchoCitingPartIsRemoved)
{
    const AnalysisResult cleaned = droppingEchoCitations(stateWithEcho(true), result());
    // P2 also cites CLEAN yet is removed: one echo citation is enough.
    ASSERT_EQ(cleaned.proposals.size(), 1U);
    EXPECT_EQ(cleaned.proposals[0].id, "P1");
    ASSERT_EQ(cleaned.insights.recommendations.size(), 1U);
    EXPECT_EQ(cleaned.insights.recommendations[0].id, "R1");
    EXPECT_FALSE(cleaned.insights.question.has_value());
    EXPECT_FALSE(cleaned.answered.has_value());

    ASSERT_TRUE(cleaned.plan.has_value());
    EXPECT_FALSE(cleaned.planWithheld);
    const CallPlan& kept = *cleaned.plan;
    ASSERT_EQ(kept.moves.size(), 1U);
    EXPECT_EQ(kept.moves[0].id, "M2");
    ASSERT_EQ(kept.leadProfile.size(), 1U);
    EXPECT_EQ(kept.leadProfile[0].text, "clean fact");
    // Sections that cite echo are reset rather than removed: the problem to empty, interest to
    // unclear with no reasons, and fit to its unknown value.
    EXPECT_EQ(kept.problem, CallPlan::Problem {});
    EXPECT_EQ(kept.interest, (CallPlan::Interest { InterestLevel::unclear, {}, {} }));
    EXPECT_EQ(kept.fit, CallPlan::Fit::unknown());
    EXPECT_EQ(kept.gaps, result().plan->gaps);
    EXPECT_EQ(kept.doNotAsk, result().plan->doNotAsk);
    EXPECT_EQ(kept.id, "PLAN");
}

TEST(EchoCitations, PlanWithoutAUsableMoveIsWithheldForTheNotes)
{
    OpportunityState state = stateWithEcho(true);
    const PlanMove retired = move("M3", { clean });
    // Retiring M3's deduplication key makes that move unusable, so a plan whose only other move
    // cites echo has nothing left to offer.
    state.retiredCueKeys = { retired.deduplicationKey() };
    // Uncited move whose checkpoint the draft record already covers.
    state.accepted
        = { claim("W", Checkpoint::workflow, { clean }, Attribution::customerReport, true) };

    struct Case {
        const char* name;
        std::vector<PlanMove> moves;
    };
    const std::vector<Case> cases = {
        { "every move cites echo", { move("M1", { echoed }) } },
        { "remaining move retired", { move("M1", { echoed }), retired } },
        { "uncited move on a sufficient checkpoint", { move("M4", {}) } },
        { "empty text", { move("M5", { clean }, "") } },
        { "quote not grounded", { move("M6", { ref("CLEAN", 1, "absent") }) } },
    };
    for (const Case& c : cases) {
        AnalysisResult given = result();
        given.plan = plan(c.moves);
        const AnalysisResult cleaned = droppingEchoCitations(state, given);
        EXPECT_FALSE(cleaned.plan.has_value()) << c.name;
        EXPECT_TRUE(cleaned.planWithheld) << c.name;
        ASSERT_TRUE(cleaned.notesPlan.has_value()) << c.name;
        // The withheld plan is kept for the notes with its echo moves removed, matching
        // cleanedOfEcho applied to the same plan.
        EXPECT_EQ(cleaned.notesPlan->moves, cleanedOfEcho(plan(c.moves), { "ECHO" }).moves)
            << c.name;
        EXPECT_EQ(cleaned.notesPlan->leadProfile.size(), 1U) << c.name;
    }
}

TEST(EchoCitations, NotesPlanIsCleanedToo)
{
    AnalysisResult given = result();
    given.plan.reset();
    // A plan that is already withheld lives only in notesPlan; it is cleaned the same way and
    // stays withheld.
    given.notesPlan = plan({ move("M1", { echoed }), move("M2", { clean }) });
    given.planWithheld = true;
    const AnalysisResult cleaned = droppingEchoCitations(stateWithEcho(true), given);
    ASSERT_TRUE(cleaned.notesPlan.has_value());
    ASSERT_EQ(cleaned.notesPlan->moves.size(), 1U);
    EXPECT_EQ(cleaned.notesPlan->moves[0].id, "M2");
    EXPECT_TRUE(cleaned.planWithheld);
}

TEST(EchoCitations, EchoTestComparesIdsOnly)
{
    // Revision 7 of ECHO matches although the state holds no such revision, and an empty citation
    // list does not cite echo.
    EXPECT_TRUE(citesEcho({ clean, ref("ECHO", 7, "x") }, { "ECHO" }));
    EXPECT_FALSE(citesEcho({ clean }, { "ECHO" }));
    EXPECT_FALSE(citesEcho({}, { "ECHO" }));
    // Only the latest revision's flag counts.
    OpportunityState state = stateWithEcho(false);
    // Index 1 is ECHO revision 1, which was pushed before revision 2.
    state.sources[1].probableEcho = true;
    EXPECT_TRUE(echoSourceIDs(state).empty());
}

} // namespace
} // namespace norvail
