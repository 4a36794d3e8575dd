/*
 * Checks the coach panel rules: when the current cue is visible, which headline and status text an
 * empty panel shows, the mode and Ask-now labels, which cue actions still apply, and the
 * lead-notes and compact call-toggle controls. Most tests start from a sample opportunity state
 * holding one cue and vary the phase, quiet flag, expiry and lifecycle.
 */
#include "core/presentation/coach_rules.h"

#include "tests/support/sample_record.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using coach::CallFlags;

// A fixed clock, so cue expiry can be placed just before, at or after it.
constexpr Date coachNow = 1'000.0;

// Builds a sample state holding a single cue with ID CUE-1 and applies the requested phase, quiet
// mode, manual flag, expiry and lifecycle.
OpportunityState withCue(ProcessingPhase phase, bool quiet, std::optional<bool> manual,
    Date expiresAt, CueLifecycle lifecycle)
{
    OpportunityState state = test::stateWithSources({});
    state.phase = phase;
    state.quietCoaching = quiet;
    Cue cue = test::cue("CUE-1", Checkpoint::pain, {}, "key", expiresAt);
    cue.manual = manual;
    cue.lifecycle = lifecycle;
    state.cue = cue;
    return state;
}

TEST(CoachRules, VisibleCueNeedsActivePhaseUnexpiredShownCueAndQuietOnlyForManualOnes)
{
    struct Row {
        ProcessingPhase phase;
        bool quiet;
        std::optional<bool> manual;
        Date expiresAt;
        CueLifecycle lifecycle;
        bool visible;
    };
    // A cue is visible only in the active phase, when it is unexpired, and while displayed or
    // pinned. Quiet coaching hides it unless it is explicitly manual; an unset manual flag counts
    // as not manual.
    const Row rows[] = {
        { ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::displayed,
            true },
        { ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::pinned, true },
        { ProcessingPhase::paused, false, std::nullopt, coachNow + 1, CueLifecycle::displayed,
            false },
        { ProcessingPhase::stopped, false, std::nullopt, coachNow + 1, CueLifecycle::displayed,
            false },
        { ProcessingPhase::finalizing, false, std::nullopt, coachNow + 1, CueLifecycle::displayed,
            false },
        { ProcessingPhase::active, true, std::nullopt, coachNow + 1, CueLifecycle::displayed,
            false },
        { ProcessingPhase::active, true, false, coachNow + 1, CueLifecycle::displayed, false },
        { ProcessingPhase::active, true, true, coachNow + 1, CueLifecycle::displayed, true },
        // Expiry is strict: a cue expiring exactly now is gone.
        { ProcessingPhase::active, false, std::nullopt, coachNow, CueLifecycle::displayed, false },
        { ProcessingPhase::active, false, std::nullopt, coachNow - 5, CueLifecycle::pinned, false },
        { ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::asked, false },
        { ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::dismissed,
            false },
        { ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::answered,
            false },
        { ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::retracted,
            false },
    };
    for (const Row& row : rows) {
        const OpportunityState state
            = withCue(row.phase, row.quiet, row.manual, row.expiresAt, row.lifecycle);
        // The rule returns a pointer to the cue, null when hidden. The message prints enum values
        // as integers to identify the row.
        EXPECT_EQ(coach::visibleCue(state, coachNow) != nullptr, row.visible)
            << static_cast<int>(row.phase) << " quiet " << row.quiet << " expires " << row.expiresAt
            << " lifecycle " << static_cast<int>(row.lifecycle);
    }
    // An active state with no cue at all has nothing to show.
    OpportunityState none = test::stateWithSources({});
    none.phase = ProcessingPhase::active;
    EXPECT_EQ(coach::visibleCue(none, coachNow), nullptr);
}

TEST(CoachRules, HeadlineAndStatusFollowTheirTablesInOrder)
{
    struct Row {
        ProcessingPhase phase;
        bool quiet;
        bool retracted;
        bool demo;
        CallFlags call;
        std::string_view headline;
        std::string_view detail;
    };
    const CallFlags idle;
    const CallFlags local { .engaged = true };
    const CallFlags cloud { .engaged = true, .cloudEnabled = true };
    // Row order exposes the precedence: quiet mode outranks pause, pause outranks a retracted cue,
    // and a retraction outranks the demo text. Without any of these, a demo call, a local-only
    // engaged call, a cloud call and an idle call each get their own detail.
    const Row rows[] = {
        { ProcessingPhase::paused, true, true, true, local, "Space to listen.",
            "Ordinary suggestions are hidden. Quiet coaching does not stop authorized "
            "processing." },
        { ProcessingPhase::paused, false, true, true, local, "Off the record.",
            "Processing is paused. Resume explicitly when you are ready." },
        { ProcessingPhase::stopped, false, true, true, local, "A moment to reassess.",
            "The earlier suggestion expired or its support changed. Ask now for a fresh "
            "question." },
        { ProcessingPhase::active, false, false, true, local, "Let the conversation unfold.",
            "Play or step through the fictional call to see coaching, corrections and review in "
            "action." },
        { ProcessingPhase::finalizing, false, false, false, local, "Let the conversation unfold.",
            "Local-only call: Norvail is transcribing and will flag specific risks. It cannot "
            "follow the conversation without a model, so it stays quiet. Ask now gives a "
            "checklist probe." },
        { ProcessingPhase::active, false, false, false, cloud, "Let the conversation unfold.",
            "Listening. A question appears when one would help." },
        { ProcessingPhase::stopped, false, false, false, idle,
            "A better question starts with listening.",
            "Add a finalized note, or ask for a local discovery probe. No recording starts "
            "automatically." },
    };
    for (const Row& row : rows) {
        // Rows not testing retraction use the asked lifecycle, so no visible cue changes the text.
        OpportunityState state = withCue(row.phase, row.quiet, std::nullopt, coachNow + 10,
            row.retracted ? CueLifecycle::retracted : CueLifecycle::asked);
        state.isDemo = row.demo;
        EXPECT_EQ(coach::emptyHeadline(state), row.headline) << row.headline;
        EXPECT_EQ(coach::statusDetail(state, row.call), row.detail) << row.detail;
    }
}

TEST(CoachRules, ModePhaseAndAskNow)
{
    OpportunityState state = test::stateWithSources({});
    // An unengaged call is manual discovery and an engaged one is call discovery. A demo state
    // overrides both.
    EXPECT_EQ(coach::modeTitle(coach::mode(state, {})), "Manual discovery");
    EXPECT_EQ(coach::modeTitle(coach::mode(state, { .engaged = true })), "Call discovery");
    state.isDemo = true;
    EXPECT_EQ(coach::modeTitle(coach::mode(state, { .engaged = true })), "Demo / Replay");

    EXPECT_EQ(coach::phaseTitle(ProcessingPhase::finalizing), "Finalizing");
    // Finalizing maps to begin, the same as stopped.
    EXPECT_EQ(coach::askNowAction(ProcessingPhase::paused), coach::AskNow::resume);
    EXPECT_EQ(coach::askNowAction(ProcessingPhase::active), coach::AskNow::refresh);
    EXPECT_EQ(coach::askNowAction(ProcessingPhase::stopped), coach::AskNow::begin);
    EXPECT_EQ(coach::askNowAction(ProcessingPhase::finalizing), coach::AskNow::begin);
    EXPECT_EQ(coach::askNowTitle(ProcessingPhase::paused), "Resume coaching");
    EXPECT_EQ(coach::askNowTitle(ProcessingPhase::stopped), "Ask now");
}

TEST(CoachRules, CueActionsApplyOnlyToTheCueStillPublishedAndExpiryChecksTheOpportunity)
{
    const OpportunityState state = withCue(
        ProcessingPhase::active, false, std::nullopt, coachNow + 1, CueLifecycle::displayed);
    // Actions apply only while the published cue has the same ID. A state with no cue matches
    // nothing.
    EXPECT_TRUE(coach::cueStillCurrent(state, "CUE-1"));
    EXPECT_FALSE(coach::cueStillCurrent(state, "CUE-0"));
    EXPECT_FALSE(coach::cueStillCurrent(test::stateWithSources({}), "CUE-1"));

    // Retraction needs both the opportunity ID and the cue ID to match.
    EXPECT_TRUE(coach::shouldRetract(state, state.id, "CUE-1"));
    EXPECT_FALSE(coach::shouldRetract(state, "OTHER", "CUE-1"));
    EXPECT_FALSE(coach::shouldRetract(state, state.id, "CUE-0"));

    // Of the lifecycles checked, only pinned suppresses a refresh.
    EXPECT_FALSE(coach::refreshesAfter(CueLifecycle::pinned));
    EXPECT_TRUE(coach::refreshesAfter(CueLifecycle::displayed));
    EXPECT_TRUE(coach::refreshesAfter(CueLifecycle::asked));
    // Pinning toggles: a displayed cue targets pinned, and a pinned cue targets displayed.
    EXPECT_EQ(coach::pinTarget(*state.cue), CueLifecycle::pinned);
    Cue pinned = *state.cue;
    pinned.lifecycle = CueLifecycle::pinned;
    EXPECT_EQ(coach::pinTarget(pinned), CueLifecycle::displayed);
}

TEST(CoachRules, LeadNotesSectionAndPlaceholders)
{
    // An unclear interest with only a source reference says nothing, whereas a recorded gap does.
    CallNotes silent;
    silent.interest = CallPlan::Interest { InterestLevel::unclear, {}, { test::ref("S", 1, "q") } };
    CallNotes telling;
    telling.gaps = { "Who signs?" };

    // A present first argument alone is enough to show the section. Otherwise the notes must carry
    // content.
    EXPECT_TRUE(coach::leadNotesShown(std::string("CALL"), std::nullopt));
    EXPECT_FALSE(coach::leadNotesShown(std::nullopt, std::nullopt));
    EXPECT_FALSE(coach::leadNotesShown(std::nullopt, silent));
    EXPECT_TRUE(coach::leadNotesShown(std::nullopt, telling));

    // An engaged call without cloud coaching gets a provider-named placeholder. Cloud calls and
    // unengaged ones get the generic text.
    EXPECT_EQ(coach::leadNotesPlaceholder({ .engaged = true }, AIProvider::anthropic),
        "Lead notes need Claude coaching for this call.");
    EXPECT_EQ(coach::leadNotesPlaceholder(
                  { .engaged = true, .cloudEnabled = true }, AIProvider::anthropic),
        "Notes appear after the first call plan.");
    EXPECT_EQ(coach::leadNotesPlaceholder({}, AIProvider::gemini),
        "Notes appear after the first call plan.");
}

TEST(CoachRules, CompactCallToggle)
{
    EXPECT_EQ(coach::callToggleTitle({ .paused = true }), "Resume call");
    EXPECT_EQ(coach::callToggleTitle({}), "Off-record pause");
    // The toggle is disabled only when a paused call also has ending, preparing or startup
    // pending. Ending alone on a live call still allows pausing.
    EXPECT_TRUE(coach::callToggleEnabled({ .ending = true }));
    EXPECT_FALSE(coach::callToggleEnabled({ .paused = true, .ending = true }));
    EXPECT_FALSE(coach::callToggleEnabled({ .paused = true, .preparing = true }));
    EXPECT_FALSE(coach::callToggleEnabled({ .paused = true, .startupPending = true }));
    EXPECT_TRUE(coach::callToggleEnabled({ .paused = true }));
}

} // namespace
} // namespace norvail
