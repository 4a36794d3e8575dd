/*
 * Tests how revalidateCue and revalidateLanes bring the shown cue and the call-plan lanes back in
 * line with the state. Cue tests use a fixed now of 5,000 and a live cue that expires 60 later. A
 * retraction keeps the cue in the state with a retracted lifecycle and leaves retiredCueKeys
 * alone, while answering or removing a cue adds its key to that set. Lane tests drop a call plan
 * of another generation or outside the active phase, then a quick pick whose plan is gone.
 */
#include "core/review/revalidation.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::claim;
using test::noteSource;
using test::proposal;
using test::ref;

constexpr Date revalidationNow = 5'000.0;
using test::refOne;
using test::refTwo;

OpportunityState stateWithCue(Cue shown)
{
    OpportunityState state
        = test::stateWithSources({ noteSource("S1", "fact one"), noteSource("S2", "fact two") });
    state.cue = std::move(shown);
    return state;
}

// Builds a pain-checkpoint cue with key model-pain-1 that expires 60 after now.
Cue liveCue(std::vector<SourceRef> refs)
{
    return test::cue(
        "CUE", Checkpoint::pain, std::move(refs), "model-pain-1", revalidationNow + 60);
}

TEST(RevalidateCue, RetractionsKeepTheCueInTheState)
{
    struct Case {
        const char* name;
        OpportunityState state;
        CueLifecycle expected;
    };
    std::vector<Case> cases;
    // Each case changes one thing from the unchanged cue and records the lifecycle expected after
    // revalidation.
    cases.push_back({ "unchanged", stateWithCue(liveCue({ refOne })), CueLifecycle::displayed });
    {
        Cue expiring = liveCue({ refOne });
        // Expiry counts at exactly now: when expiresAt equals now, the cue is retracted.
        expiring.expiresAt = revalidationNow;
        cases.push_back({ "expires exactly now", stateWithCue(expiring), CueLifecycle::retracted });
    }
    {
        Cue other = liveCue({ refOne });
        other.generation = "GEN-0";
        cases.push_back({ "another generation", stateWithCue(other), CueLifecycle::retracted });
    }
    {
        OpportunityState corrected = stateWithCue(liveCue({ refOne }));
        // Revision 2 of S1 supersedes revision 1, which the cue cites, so the cue is retracted.
        corrected.sources.push_back(noteSource("S1", "fact one, corrected", 2));
        cases.push_back({ "cited revision corrected", corrected, CueLifecycle::retracted });
    }
    {
        // The cue cites S1 while accepted claim C, resting on refOne, is the target of a pending
        // replace, and the cue is retracted. The same setup with a contest instead leaves it
        // displayed.
        OpportunityState replaced = stateWithCue(liveCue({ ref("S1", 1, "fact") }));
        replaced.accepted = { claim("C", Checkpoint::pain, { refOne }) };
        replaced.proposals = { proposal(
            "P", ProposalOperation::replace, claim("D", Checkpoint::pain, { refTwo }), "C") };
        cases.push_back({ "premise under a replace proposal", replaced, CueLifecycle::retracted });
    }
    {
        OpportunityState contested = stateWithCue(liveCue({ ref("S1", 1, "fact") }));
        contested.accepted = { claim("C", Checkpoint::pain, { refOne }) };
        contested.proposals = { proposal(
            "P", ProposalOperation::contest, claim("D", Checkpoint::pain, { refTwo }), "C") };
        cases.push_back({ "premise only contested", contested, CueLifecycle::displayed });
    }
    {
        Cue pinned = liveCue({ refOne });
        // Pinning gives no shelter from expiry: a pinned cue past its expiresAt is still
        // retracted.
        pinned.lifecycle = CueLifecycle::pinned;
        pinned.expiresAt = revalidationNow - 1;
        cases.push_back({ "pinned but expired", stateWithCue(pinned), CueLifecycle::retracted });
    }
    for (Case& c : cases) {
        // Retraction must not retire the cue's key, so the set is captured before revalidation and
        // compared after it.
        const std::set<std::string> retiredBefore = c.state.retiredCueKeys;
        revalidateCue(c.state, revalidationNow);
        ASSERT_TRUE(c.state.cue.has_value()) << c.name;
        EXPECT_EQ(c.state.cue->lifecycle, c.expected) << c.name;
        EXPECT_EQ(c.state.retiredCueKeys, retiredBefore) << c.name;
    }
}

TEST(RevalidateCue, UncitedCueIsAnsweredOnceItsCheckpointIsSufficient)
{
    OpportunityState uncited = stateWithCue(liveCue({}));
    OpportunityState cited = stateWithCue(liveCue({ refOne }));
    // With no proposals yet, the uncited cue stays displayed.
    revalidateCue(uncited, revalidationNow);
    EXPECT_EQ(uncited.cue->lifecycle, CueLifecycle::displayed);

    // Both states get the same pending add on the pain checkpoint. Only the uncited cue becomes
    // answered and has its key retired; the cue citing refOne stays displayed.
    for (OpportunityState* state : { &uncited, &cited })
        state->proposals = { proposal("P", ProposalOperation::add,
            claim("C", Checkpoint::pain, { refTwo }, Attribution::customerReport, true)) };
    revalidateCue(uncited, revalidationNow);
    revalidateCue(cited, revalidationNow);
    EXPECT_EQ(uncited.cue->lifecycle, CueLifecycle::answered);
    EXPECT_EQ(uncited.retiredCueKeys, (std::set<std::string> { "model-pain-1" }));
    EXPECT_EQ(cited.cue->lifecycle, CueLifecycle::displayed);
    EXPECT_TRUE(cited.retiredCueKeys.empty());
}

TEST(RevalidateCue, SupersededLocalCueIsRemovedEvenWhenExpired)
{
    OpportunityState state
        = test::stateInCall({ test::speechSource("L1", "We retype it.", "CALL", 10),
            test::speechSource("L2", "Every invoice.", "CALL", 12) });
    // A local-rule cue citing L1, already expired 10 before now, in a call where L2 follows L1. It
    // is removed outright with its key retired instead of being merely retracted.
    Cue local = test::cue("CUE", Checkpoint::workflow, { ref("L1", 1, "retype") },
        "local-rule-vague-L1@1", revalidationNow - 10);
    state.cue = local;
    revalidateCue(state, revalidationNow);
    EXPECT_FALSE(state.cue.has_value());
    EXPECT_EQ(state.retiredCueKeys, (std::set<std::string> { "local-rule-vague-L1@1" }));
}

TEST(RevalidateCue, NoCueNothingHappens)
{
    // With no cue, revalidation must leave the state equal to its copy.
    OpportunityState state = test::stateWithSources({});
    const OpportunityState before = state;
    revalidateCue(state, revalidationNow);
    EXPECT_EQ(state, before);
}

TEST(RevalidateLanes, PlanOfAnotherGenerationOrOutsideAnActivePhaseIsDropped)
{
    CallPlan plan;
    plan.id = "PLAN";
    plan.generation = test::sampleGeneration;

    OpportunityState active = test::stateWithSources({});
    active.phase = ProcessingPhase::active;
    active.callPlan = plan;
    // The plan's generation matches the state and the phase is active, so the plan survives.
    revalidateLanes(active);
    EXPECT_TRUE(active.callPlan.has_value());

    // Changing only the phase to paused, or only the state's generation, drops the plan in each
    // case.
    OpportunityState paused = active;
    paused.phase = ProcessingPhase::paused;
    revalidateLanes(paused);
    EXPECT_FALSE(paused.callPlan.has_value());

    OpportunityState regenerated = active;
    regenerated.generation = "GEN-2";
    revalidateLanes(regenerated);
    EXPECT_FALSE(regenerated.callPlan.has_value());
}

TEST(RevalidateLanes, PickIsDroppedOnceThePlanIsGone)
{
    OpportunityState state
        = test::stateInCall({ test::speechSource("L1", "We retype it.", "CALL", 10) });
    CallPlan plan;
    plan.id = "PLAN";
    plan.generation = test::sampleGeneration;
    state.callPlan = plan;
    QuickPick pick;
    pick.generation = test::sampleGeneration;
    pick.newestSourceKey = "L1@1";
    pick.planID = "PLAN";
    state.quickPick = pick;
    revalidateLanes(state);
    EXPECT_TRUE(state.quickPick.has_value());

    // Giving the plan another generation drops it, and the quick pick that names it by planID goes
    // in the same call.
    state.callPlan->generation = "GEN-0";
    revalidateLanes(state);
    EXPECT_FALSE(state.callPlan.has_value());
    EXPECT_FALSE(state.quickPick.has_value());
}

} // namespace
} // namespace norvail
