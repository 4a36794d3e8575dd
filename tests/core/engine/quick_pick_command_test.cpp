/*
 * Exercises the engine's QuickPick command against an active call. `pickState()` and `movePick()`
 * build a state and a pick that match each other exactly. Each test changes one side, loads the
 * state into an `EngineHarness`, and then either expects a refusal or sends the command and
 * inspects the stored pick and the displayed cue. A pick must fit its moment: the same generation,
 * the active phase, the newest speech, the current plan and a live move. An attached rewording
 * must also pass its own checks.
 */
#include "core/engine/opportunity_engine.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

// The plan's only move. `movePick()` and the retired-key case both derive their deduplication key
// from a fresh call to this function, so the pick lines up with the plan only while both come from
// this one value.
PlanMove move()
{
    return PlanMove { "MOVE-1", Checkpoint::pain, "How long does one invoice take?",
        "Size the pain", "After volumes", { test::ref("S1", 1, "forty invoices") } };
}

// An active call whose newest speech is "M1@1", with the current plan "PLAN-1" of one move.
OpportunityState pickState()
{
    OpportunityState state
        = test::activeCallState({ test::callLine("S1", test::sampleLeadLine, Channel::meeting, 1.0),
            test::callLine("M1", test::sampleOwnerLine, Channel::microphone, 2.0) });
    // The plan carries the same `sampleGeneration` that the pick uses, so the "plan of another
    // generation" case breaks exactly this one link.
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = test::sampleGeneration;
    plan.moves = { move() };
    state.callPlan = plan;
    return state;
}

// A pick of the move, without a question, made for `pickState()`.
QuickPick movePick()
{
    QuickPick pick;
    pick.generation = test::sampleGeneration;
    // Keys have the form "<source id>@<revision>", so "M1@1" names revision 1 of the microphone
    // line spoken at 2.0, which is the later of the two lines.
    pick.newestSourceKey = "M1@1";
    pick.planID = "PLAN-1";
    pick.moveID = "MOVE-1";
    // The key is taken from the move and not typed in, so any later change to how `PlanMove`
    // derives its key still leaves the pick matching.
    pick.deduplicationKey = move().deduplicationKey();
    pick.candidateReadyUptime = 3.0;
    return pick;
}

// The citation and the final "why" text match those of `move()`. Only the question wording
// differs, so a rewording passes the source checks and is judged on its text alone.
ModelQuestion rewording(std::string text)
{
    return ModelQuestion { Checkpoint::pain, std::move(text),
        { test::ref("S1", 1, "forty invoices") }, "Size the pain" };
}

// Each case copies the matching state and pick and changes a single thing. Every one must be
// refused as `staleProposal`, not as invalid input, because the pick is well formed and simply
// belongs to another moment.
TEST(QuickPickCommand, APickForAnotherMomentIsStale)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, QuickPick&)> change;
    };
    const Case cases[] = {
        { "another generation", [](auto&, auto& p) { p.generation = "GEN-0"; } },
        { "paused", [](auto& s, auto&) { s.phase = ProcessingPhase::paused; } },
        { "finalizing", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; } },
        { "older speech", [](auto&, auto& p) { p.newestSourceKey = "S1@1"; } },
        { "newer speech since",
            [](auto& s, auto&) {
                // A newer meeting line at 3.0 means "M1@1" is no longer the newest speech, even
                // though the pick still names it.
                s.sources.push_back(test::callLine("S2", "And more", Channel::meeting, 3.0));
            } },
        { "no speech at all",
            [](auto& s, auto&) {
                // After this, only a note remains. The state then has no speech key at all for the
                // pick to match.
                s.sources = {};
                s.sources.push_back(test::noteSource("N1", "A note"));
            } },
        { "no plan", [](auto& s, auto&) { s.callPlan.reset(); } },
        { "plan of another generation", [](auto& s, auto&) { s.callPlan->generation = "GEN-0"; } },
        { "plan replaced", [](auto&, auto& p) { p.planID = "PLAN-0"; } },
        { "no plan named", [](auto&, auto& p) { p.planID.reset(); } },
        { "unknown move", [](auto&, auto& p) { p.moveID = "MOVE-9"; } },
        { "move under another key",
            [](auto&, auto& p) { p.deduplicationKey = "model-pain-other"; } },
        { "move under a local key",
            [](auto&, auto& p) { p.deduplicationKey = "local-rule-pain"; } },
        { "move without key", [](auto&, auto& p) { p.deduplicationKey.reset(); } },
        { "move the plan no longer offers",
            [](auto& s, auto&) { s.retiredCueKeys.insert(move().deduplicationKey()); } },
        { "question without a move",
            [](auto&, auto& p) {
                // The question stays valid and only the move is removed, so this refusal shows
                // that a rewording is stale without a move to reword.
                p.moveID.reset();
                p.deduplicationKey.reset();
                p.question = rewording("How long does one invoice take you?");
            } },
        { "rewording under a retired key",
            [](auto& s, auto& p) {
                // The move's own key is not retired here. The refusal therefore comes from the
                // question's key, which shows that retirement is checked for the rewording as
                // well.
                p.question = rewording("How long does one invoice take you?");
                s.retiredCueKeys.insert(p.question->deduplicationKey());
            } },
    };
    // Every case starts from fresh copies, so a change made in one case never carries into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = pickState();
        QuickPick pick = movePick();
        c.change(state, pick);
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine, commands::QuickPick { pick }, Kind::staleProposal);
    }
}

// Sets the bounds a rewording must meet: text of 1 to 300 characters, a "why" of at most 400, zero
// to four citations, and every quote present in its source. Any breach is refused as
// `invalidSource`.
TEST(QuickPickCommand, ARewordingMustHoldOnItsOwn)
{
    const SourceRef quote = test::ref("S1", 1, "forty invoices");
    // 299 letters plus "?" makes exactly 300 characters. Prefixing one more "a" in the next case
    // gives 301.
    const std::string text300 = std::string(299, 'a') + "?";
    const std::string why400(400, 'w');
    struct Case {
        const char* name;
        ModelQuestion question;
        bool applies;
    };
    const Case cases[] = {
        { "300 characters", ModelQuestion { Checkpoint::pain, text300, { quote }, {} }, true },
        { "301 characters", ModelQuestion { Checkpoint::pain, "a" + text300, { quote }, {} },
            false },
        { "empty", ModelQuestion { Checkpoint::pain, "", { quote }, {} }, false },
        { "why of 400 characters",
            ModelQuestion { Checkpoint::pain, "How long?", { quote }, why400 }, true },
        { "why of 401 characters",
            ModelQuestion { Checkpoint::pain, "How long?", { quote }, why400 + "w" }, false },
        { "four citations",
            ModelQuestion { Checkpoint::pain, "How long?", { quote, quote, quote, quote }, {} },
            true },
        { "five citations",
            ModelQuestion {
                Checkpoint::pain, "How long?", { quote, quote, quote, quote, quote }, {} },
            false },
        { "no citations", ModelQuestion { Checkpoint::pain, "How long?", {}, {} }, true },
        { "quote not said",
            ModelQuestion { Checkpoint::pain, "How long?", { test::ref("S1", 1, "fifty") }, {} },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuickPick pick = movePick();
        pick.question = c.question;
        test::EngineHarness harness(pickState());
        // A refused pick leaves nothing to inspect, so the loop moves on to the next case.
        if (!c.applies) {
            test::expectRefused(harness.engine, commands::QuickPick { pick }, Kind::invalidSource);
            continue;
        }
        harness.send(commands::QuickPick { pick });
        // An accepted pick is stored exactly as sent, its question included.
        EXPECT_EQ(harness.state().quickPick, pick);
    }
}

// When a question is attached, the pick is stored without its `retireCueKey`. The displayed cue is
// neither retired nor counted as kept, even though both keys name it.
TEST(QuickPickCommand, ARewordingIsStoredWithoutItsRetireKeyAndLeavesTheCue)
{
    OpportunityState state = pickState();
    state.cue = test::offeredCue(
        "CUE", "model-pain-shown", { test::ref("S1", 1, "forty") }, Checkpoint::pain);
    // The cue is copied before the harness runs, so the comparison below is made against the cue
    // as it was first displayed.
    const Cue shown = *state.cue;
    test::EngineHarness harness(state);
    QuickPick pick = movePick();
    pick.question = rewording("How long does one invoice take you?");
    pick.retireCueKey = "model-pain-shown";
    pick.keepCueKey = "model-pain-shown";
    harness.send(commands::QuickPick { pick });

    QuickPick expected = pick;
    expected.retireCueKey.reset();
    EXPECT_EQ(harness.state().quickPick, expected);
    EXPECT_EQ(harness.state().cue, shown);
}

// Without a question, `keepCueKey` and `retireCueKey` act on the cue. A model cue survives one
// keep and goes on the second. A retire key removes the cue at once, and the pick is then stored
// with that key still set.
TEST(QuickPickCommand, APickWithoutQuestionRunsTheKeptCueRule)
{
    OpportunityState state = pickState();
    state.cue = test::offeredCue(
        "CUE", "model-pain-shown", { test::ref("S1", 1, "forty") }, Checkpoint::pain);
    test::EngineHarness harness(state);

    QuickPick listening = movePick();
    // This pick has neither a move nor a question, yet it is accepted here. A pick without a
    // question needs no move.
    listening.moveID.reset();
    listening.deduplicationKey.reset();
    listening.keepCueKey = "model-pain-shown";
    harness.send(commands::QuickPick { listening });
    EXPECT_EQ(harness.state().quickPick, listening);
    ASSERT_TRUE(harness.state().cue);
    // The first keep only raises `keptCount` from 0 to 1. The cue stays displayed.
    EXPECT_EQ(harness.state().cue->keptCount, 1);

    // The identical pick is sent again and applied, not refused. This time the kept count passes
    // the single keep a model cue allows.
    harness.send(commands::QuickPick { listening });
    EXPECT_FALSE(harness.state().cue) << "a model cue is kept once";

    // A separate harness lets the retire path start from a cue that was never kept.
    OpportunityState retiring = pickState();
    retiring.cue = test::offeredCue(
        "CUE", "model-pain-shown", { test::ref("S1", 1, "forty") }, Checkpoint::pain);
    test::EngineHarness retire(retiring);
    QuickPick pick = movePick();
    pick.retireCueKey = "model-pain-shown";
    retire.send(commands::QuickPick { pick });
    EXPECT_FALSE(retire.state().cue);
    EXPECT_EQ(retire.state().quickPick, pick) << "stored whole, retire key included";
}

} // namespace
} // namespace norvail
