/*
 * Drives the opportunity engine through a test harness with the cue commands: Cue for an offered
 * cue, CueNow for a requested one, OpeningCue, CueAction and CorrectSource. Each test checks
 * whether a command shows its cue, is held back (checked with expectNoOp), or is refused with an
 * EngineError kind. Most tests are tables: each case starts from a fresh one-line active call or a
 * prepared brief, applies one change to the state or the cue, and only then builds a harness from
 * that state. Within one harness, each command sees the state the commands before it left, so the
 * order of sends matters.
 */
#include "core/engine/opportunity_engine.h"
#include "core/record/insights.h"
#include "core/record/prepare_brief.h"
#include "tests/support/engine_harness.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_coaching.h"
#include "tests/support/sample_record.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norvail {
namespace {

using Kind = EngineError::Kind;

using test::harnessNow;
// The one transcript line every cue here cites; citingCue quotes "every invoice" from it, so a
// cue's citation grounds unless a case replaces it.
constexpr const char* leadLine = "We retype every invoice by hand";

// Active call whose only source is the meeting line S1; each case takes a new copy, so changes
// never carry from one case to the next.
OpportunityState quietCall()
{
    return test::activeCallState({ test::callLine("S1", leadLine, Channel::meeting, 1.0) });
}

// An offered cue citing revision 1 of S1, which passes the gate unless a case breaks one of its
// conditions.
Cue citingCue(std::string id, std::string key)
{
    return test::offeredCue(std::move(id), std::move(key), { test::ref("S1", 1, "every invoice") });
}

// The cue commands share one gate; each case breaks one of its conditions.
struct GateCase {
    // Passed to SCOPED_TRACE so a failure names the condition that was broken.
    const char* name;
    // Alters the state or the cue; it runs before the harness exists, so the engine starts from
    // the broken state.
    std::function<void(OpportunityState&, Cue&)> change;
};

const GateCase gateCases[] = {
    { "older generation", [](auto&, auto& c) { c.generation = "GEN-0"; } },
    { "older working revision", [](auto& s, auto&) { s.workingRevision = 1; } },
    { "paused", [](auto& s, auto&) { s.phase = ProcessingPhase::paused; } },
    { "finalizing", [](auto& s, auto&) { s.phase = ProcessingPhase::finalizing; } },
    { "expires now", [](auto&, auto& c) { c.expiresAt = harnessNow; } },
    { "ungrounded citation",
        [](auto&, auto& c) { c.refs = { test::ref("S1", 1, "never said") }; } },
    { "citation of an older revision",
        [](auto& s, auto&) {
            // Appending S1 at revision 2 leaves the cue citing revision 1, which is now
            // superseded, and changes nothing else.
            Source corrected = s.sources[0];
            corrected.revision = 2;
            s.sources.push_back(corrected);
        } },
};

TEST(CueCommands, OfferedAndRequestedCuesShareTheGate)
{
    // Offered and requested cues must both be refused as unauthorized for the same broken
    // condition, which shows that they pass one shared gate.
    for (const GateCase& c : gateCases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = quietCall();
        Cue cue = citingCue("Q1", "model-q1");
        c.change(state, cue);
        test::EngineHarness harness(state);
        test::expectRefused(harness.engine, commands::Cue { cue }, Kind::unauthorized);
        test::expectRefused(harness.engine, commands::CueNow { cue }, Kind::unauthorized);
    }
}

// A correction and the commands after it, each one command: the shown cue that rested on the
// corrected revision is retracted by the correction itself, and afterwards only the newest
// revision grounds a cue.
TEST(CueCommands, ACorrectionRetractsAndRefusesCuesOnTheOldRevision)
{
    test::EngineHarness harness(quietCall());
    harness.send(commands::Cue { citingCue("Q1", "model-q1") });
    ASSERT_TRUE(harness.state().cue.has_value());
    EXPECT_EQ(harness.state().cue->lifecycle, CueLifecycle::displayed);

    // The correction raises S1 to revision 2, so the displayed cue, which cited revision 1, is
    // retracted by this command alone.
    harness.send(commands::CorrectSource { "S1", "We retype every invoice by hand, all of them" });
    EXPECT_EQ(harness.state().cue->lifecycle, CueLifecycle::retracted);

    Cue old = citingCue("Q2", "model-q2");
    // Q2 is moved up to the new working revision, so its citation of revision 1 is the only thing
    // left that can cause the refusal.
    old.workingRevision = harness.state().workingRevision;
    test::expectRefused(harness.engine, commands::CueNow { old }, Kind::unauthorized);
    Cue newest = old;
    newest.id = "Q3";
    newest.deduplicationKey = "model-q3";
    // Citing revision 2 with a span from the corrected text grounds the cue again.
    newest.refs = { test::ref("S1", 2, "all of them") };
    harness.send(commands::CueNow { newest });
    EXPECT_EQ(harness.state().cue->id, "Q3");
    EXPECT_EQ(harness.state().cue->lifecycle, CueLifecycle::displayed);
}

TEST(CueCommands, OfferedCueIsShownOnlyInAPause)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, Cue&)> change;
        // False means the offered cue is held back as a no-op, not refused.
        bool shows;
    };
    // Speech, quiet coaching, a retired key and a pinned cue each hold an offered cue back; a cue
    // that is only displayed may be replaced.
    const Case cases[] = {
        { "nobody speaking", [](auto&, auto&) {}, true },
        { "over a displayed cue", [](auto& s, auto&) { s.cue = citingCue("Q0", "model-q0"); },
            true },
        { "lead speaking", [](auto& s, auto&) { s.activity = Activity::remoteSpeech; }, false },
        { "quiet coaching", [](auto& s, auto&) { s.quietCoaching = true; }, false },
        { "retired key", [](auto& s, auto&) { s.retiredCueKeys = { "model-q1" }; }, false },
        { "over a pinned cue",
            [](auto& s, auto&) {
                s.cue = citingCue("Q0", "model-q0");
                s.cue->lifecycle = CueLifecycle::pinned;
            },
            false },
        { "uncited on a covered checkpoint",
            [](auto& s, auto& c) {
                // Covering the checkpoint and dropping the citations holds the cue back; the cue's
                // revision is matched to the state, so coverage is the only difference from the
                // next case.
                test::setCoverage(s, Checkpoint::workflow, Coverage::sufficient);
                c.refs.clear();
                c.workingRevision = s.workingRevision;
            },
            false },
        { "cited on a covered checkpoint",
            [](auto& s, auto& c) {
                // Same coverage, but the citation is kept, so the cue shows: coverage holds back
                // only uncited cues.
                test::setCoverage(s, Checkpoint::workflow, Coverage::sufficient);
                c.workingRevision = s.workingRevision;
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpportunityState state = quietCall();
        Cue cue = citingCue("Q1", "model-q1");
        c.change(state, cue);
        test::EngineHarness harness(state);
        // A held-back offered cue leaves no trace; it is a no-op, not an error.
        if (!c.shows) {
            test::expectNoOp(harness.engine, commands::Cue { cue });
            continue;
        }
        harness.send(commands::Cue { cue });
        // A shown offered cue is stored exactly as sent, with manual left unchanged.
        EXPECT_EQ(harness.state().cue, cue);
    }
}

TEST(CueCommands, RequestedCueIsShownDespiteSpeechAndPins)
{
    OpportunityState state = quietCall();
    // Every condition that holds back an offered cue is set at once: speech, quiet coaching and a
    // pinned cue.
    state.activity = Activity::remoteSpeech;
    state.quietCoaching = true;
    state.cue = citingCue("Q0", "model-q0");
    state.cue->lifecycle = CueLifecycle::pinned;
    test::EngineHarness harness(state);

    const Cue cue = citingCue("Q1", "model-q1");
    // In this state the offered cue is held back, while CueNow below shows the same cue.
    test::expectNoOp(harness.engine, commands::Cue { cue });
    harness.send(commands::CueNow { cue });
    Cue expected = cue;
    // A requested cue is stored with manual set to true and is otherwise identical to what was
    // sent.
    expected.manual = true;
    EXPECT_EQ(harness.state().cue, expected);

    OpportunityState retired = quietCall();
    retired.retiredCueKeys = { "model-q1" };
    test::EngineHarness again(retired);
    // A retired key still holds back a requested cue.
    test::expectNoOp(again.engine, commands::CueNow { cue });

    Cue opening = cue;
    opening.origin = CueOrigin::opening;
    // A requested cue may not claim an opening origin; that is refused as unauthorized, not held
    // back.
    test::expectRefused(again.engine, commands::CueNow { opening }, Kind::unauthorized);
}

// A record in a call with one preparation note and a brief built from it, whose one question
// has no citations; and the opening cue of that question.
struct Opening {
    OpportunityState state;
    Cue cue;
};

// Builds a brief with one pain question and an opening cue whose text, purpose, checkpoint and key
// match it, so each refusal case can alter exactly one of them.
Opening openingFixture()
{
    Opening made;
    made.state = test::activeCallState({ test::noteSource("N1", "They retype invoices by hand.") });
    PrepareBrief brief;
    brief.id = "B1";
    brief.opportunityID = test::sampleOpportunityID;
    brief.sourceKeys = { "N1@1" };
    // The digest ties the brief to the record's name fields; the refusal case that changes company
    // makes it stale.
    brief.nameDigest = PrepareBrief::digest("Acme\nInvoice intake");
    brief.questions = { OpeningQuestion { "OQ1", Checkpoint::pain,
        "How long does the retyping take?", "how much time is lost", {} } };
    made.state.prepareBrief = brief;

    // The empty key and empty citations are replaced or kept below; the opening question itself
    // has none.
    made.cue = test::offeredCue("OC1", "", {}, Checkpoint::pain);
    made.cue.text = "How long does the retyping take?";
    made.cue.why = "how much time is lost";
    made.cue.deduplicationKey
        = ModelQuestion { Checkpoint::pain, made.cue.text, {}, std::nullopt }.deduplicationKey();
    made.cue.origin = CueOrigin::opening;
    return made;
}

TEST(CueCommands, OpeningCueMatchingTheBriefIsShown)
{
    const Opening opening = openingFixture();
    test::EngineHarness harness(opening.state);
    harness.send(commands::OpeningCue { opening.cue });
    // A matching opening cue is stored exactly as sent.
    EXPECT_EQ(harness.state().cue, opening.cue);
}

TEST(CueCommands, OpeningCueRefusals)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&, Cue&)> change;
        Kind refusal;
    };
    // The first four cases fail the gate (unauthorized); the rest fail the match against the brief
    // (invalidSource).
    const Case cases[] = {
        { "no origin", [](auto&, auto& c) { c.origin.reset(); }, Kind::unauthorized },
        { "manual", [](auto&, auto& c) { c.manual = true; }, Kind::unauthorized },
        { "expired", [](auto&, auto& c) { c.expiresAt = harnessNow - 1; }, Kind::unauthorized },
        { "stopped", [](auto& s, auto&) { s.phase = ProcessingPhase::stopped; },
            Kind::unauthorized },
        // The gate comes before the brief.
        { "expired without a brief",
            [](auto& s, auto& c) {
                // The gate case above uses harnessNow - 1 and the earlier gate table uses
                // harnessNow, so both count as expired.
                c.expiresAt = harnessNow;
                // With an expired cue and no brief, the refusal is unauthorized rather than
                // invalidSource, which shows the gate is checked first.
                s.prepareBrief.reset();
            },
            Kind::unauthorized },
        { "no brief", [](auto& s, auto&) { s.prepareBrief.reset(); }, Kind::invalidSource },
        { "brief of another name", [](auto& s, auto&) { s.company = "Other"; },
            Kind::invalidSource },
        { "purpose differs", [](auto&, auto& c) { c.why = "something else"; },
            Kind::invalidSource },
        { "text differs", [](auto&, auto& c) { c.text = "How long does retyping take?"; },
            Kind::invalidSource },
        { "checkpoint differs", [](auto&, auto& c) { c.checkpoint = Checkpoint::workflow; },
            Kind::invalidSource },
        { "key differs", [](auto&, auto& c) { c.deduplicationKey = "model-pain-1"; },
            Kind::invalidSource },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opening opening = openingFixture();
        c.change(opening.state, opening.cue);
        test::EngineHarness harness(opening.state);
        test::expectRefused(harness.engine, commands::OpeningCue { opening.cue }, c.refusal);
    }
}

TEST(CueCommands, OpeningCueHoldsBackForQuietPinsRetiredKeysAndCoverage)
{
    struct Case {
        const char* name;
        std::function<void(OpportunityState&)> change;
        bool shows;
    };
    // Unlike an offered cue, an opening cue is not held back by the lead speaking.
    const Case cases[] = {
        { "lead speaking", [](auto& s) { s.activity = Activity::remoteSpeech; }, true },
        { "over a displayed cue", [](auto& s) { s.cue = test::offeredCue("Q0", "model-q0"); },
            true },
        { "quiet coaching", [](auto& s) { s.quietCoaching = true; }, false },
        { "over a pinned cue",
            [](auto& s) {
                s.cue = test::offeredCue("Q0", "model-q0");
                s.cue->lifecycle = CueLifecycle::pinned;
            },
            false },
        { "retired key",
            [](auto& s) {
                // Retiring the key of a model question with the same checkpoint and text holds
                // back the opening cue, because the two keys are equal.
                s.retiredCueKeys = { ModelQuestion {
                    Checkpoint::pain, "How long does the retyping take?", {}, std::nullopt }
                                         .deduplicationKey() };
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opening opening = openingFixture();
        c.change(opening.state);
        test::EngineHarness harness(opening.state);
        if (c.shows) {
            harness.send(commands::OpeningCue { opening.cue });
            EXPECT_EQ(harness.state().cue, opening.cue);
        } else {
            test::expectNoOp(harness.engine, commands::OpeningCue { opening.cue });
        }
    }
}

TEST(CueCommands, AskedCuesAreRememberedFortyAtMost)
{
    test::EngineHarness harness(quietCall());
    // Each of the 41 cues is requested and then marked asked, so each one in turn passes through
    // the shown slot.
    for (int i = 1; i <= 41; ++i) {
        const Cue cue = citingCue(fmt::format("Q{}", i), fmt::format("model-q{}", i));
        harness.send(commands::CueNow { cue });
        harness.send(commands::CueAction { cue.id, CueLifecycle::asked });
    }
    ASSERT_TRUE(harness.state().questionHistory);
    const std::vector<Cue>& history = *harness.state().questionHistory;
    // History is capped at 40: when Q41 arrives, the oldest entry, Q1, is dropped, leaving Q2
    // through Q41.
    ASSERT_EQ(history.size(), 40u);
    EXPECT_EQ(history.front().id, "Q2");
    EXPECT_EQ(history.back().id, "Q41");
    EXPECT_EQ(history.back().lifecycle, CueLifecycle::asked);
    // manual is true because the cues were sent with CueNow.
    EXPECT_EQ(history.back().manual, true);
    // Retired keys have no cap; all 41 remain, including that of Q1, which has left the history.
    EXPECT_EQ(harness.state().retiredCueKeys.size(), 41u);
    // The shown cue stays, asked, until something replaces it.
    EXPECT_EQ(harness.state().cue->lifecycle, CueLifecycle::asked);

    // Q1 is no longer in the history, but its retired key still holds back both an offered and a
    // requested cue.
    test::expectNoOp(harness.engine, commands::Cue { citingCue("Q1", "model-q1") });
    test::expectNoOp(harness.engine, commands::CueNow { citingCue("Q1", "model-q1") });
}

TEST(CueCommands, ActionsOnTheShownCue)
{
    struct Case {
        CueLifecycle lifecycle;
        bool retires;
    };
    // Only dismissed and answered retire the key; pinned, displayed and retracted only change the
    // lifecycle.
    for (const Case c : { Case { CueLifecycle::dismissed, true },
             Case { CueLifecycle::answered, true }, Case { CueLifecycle::pinned, false },
             Case { CueLifecycle::displayed, false }, Case { CueLifecycle::retracted, false } }) {
        SCOPED_TRACE(static_cast<int>(c.lifecycle));
        OpportunityState state = quietCall();
        state.cue = citingCue("Q1", "model-q1");
        test::EngineHarness harness(state);
        // An action naming a cue other than the shown one is refused as staleSelection and leaves
        // the shown cue unchanged.
        test::expectRefused(
            harness.engine, commands::CueAction { "Q0", c.lifecycle }, Kind::staleSelection);
        harness.send(commands::CueAction { "Q1", c.lifecycle });
        ASSERT_TRUE(harness.state().cue);
        EXPECT_EQ(harness.state().cue->lifecycle, c.lifecycle);
        EXPECT_EQ(harness.state().retiredCueKeys.contains("model-q1"), c.retires);
        // None of these actions creates a question history; the previous test shows that asked
        // does.
        EXPECT_FALSE(harness.state().questionHistory);
    }

    test::EngineHarness empty(quietCall());
    // With no cue shown, every action is refused as staleSelection.
    test::expectRefused(
        empty.engine, commands::CueAction { "Q1", CueLifecycle::asked }, Kind::staleSelection);
}

} // namespace
} // namespace norvail
