/*
 * Maps a published opportunity state and the live call flags to what the coach panel shows. That
 * covers the visible cue, the headline and detail when there is none, the mode and phase labels,
 * and which action each button takes. emptyHeadline and statusDetail check quiet coaching, then
 * pause, then a retracted cue, in the same order. cueStillCurrent and shouldRetract compare ids,
 * so a press or expiry wait started for one cue does nothing once another cue is published.
 */
#include "core/presentation/coach_rules.h"

#include "core/presentation/lead_notes_rules.h"

#include <fmt/format.h>

namespace norvail::coach {

namespace {

bool hasRetractedCue(const OpportunityState& state) noexcept
{
    // A state without a cue never counts as retracted.
    return state.cue && state.cue->lifecycle == CueLifecycle::retracted;
}

} // namespace

const Cue* visibleCue(const OpportunityState& state, Date now) noexcept
{
    if (state.phase != ProcessingPhase::active || !state.cue)
        return nullptr;
    const Cue& cue = *state.cue;
    // manual is compared against true, so only a cue asked for explicitly survives quiet coaching;
    // any other value hides it.
    if (state.quietCoaching && cue.manual != true)
        return nullptr;
    // The comparison is written as not-later-than, so a cue expiring exactly at `now` is already
    // hidden.
    if (!(cue.expiresAt > now))
        return nullptr;
    // Retracted and any other lifecycles are never shown.
    if (cue.lifecycle != CueLifecycle::displayed && cue.lifecycle != CueLifecycle::pinned)
        return nullptr;
    return &cue;
}

std::string_view emptyHeadline(const OpportunityState& state) noexcept
{
    // Quiet coaching wins over pause and retraction, so a paused call under quiet coaching still
    // reads "Space to listen."
    if (state.quietCoaching)
        return "Space to listen.";
    if (state.phase == ProcessingPhase::paused)
        return "Off the record.";
    if (hasRetractedCue(state))
        return "A moment to reassess.";
    if (state.phase == ProcessingPhase::active || state.phase == ProcessingPhase::finalizing)
        return "Let the conversation unfold.";
    return "A better question starts with listening.";
}

std::string_view statusDetail(const OpportunityState& state, const CallFlags& call) noexcept
{
    if (state.quietCoaching)
        return "Ordinary suggestions are hidden. Quiet coaching does not stop authorized "
               "processing.";
    if (state.phase == ProcessingPhase::paused)
        return "Processing is paused. Resume explicitly when you are ready.";
    if (hasRetractedCue(state))
        return "The earlier suggestion expired or its support changed. Ask now for a fresh "
               "question.";
    // The demo check comes before the call flags, so a demo never shows the live-call lines.
    if (state.isDemo)
        return "Play or step through the fictional call to see coaching, corrections and review "
               "in action.";
    // An engaged call without cloud coaching gets its own explanation, ahead of the generic
    // listening line.
    if (call.engaged && !call.cloudEnabled)
        return "Local-only call: Norvail is transcribing and will flag specific risks. It cannot "
               "follow the conversation without a model, so it stays quiet. Ask now gives a "
               "checklist probe.";
    if (call.engaged)
        return "Listening. A question appears when one would help.";
    return "Add a finalized note, or ask for a local discovery probe. No recording starts "
           "automatically.";
}

Mode mode(const OpportunityState& state, const CallFlags& call) noexcept
{
    // Demo wins even while a call is engaged.
    if (state.isDemo)
        return Mode::demo;
    return call.engaged ? Mode::call : Mode::manual;
}

std::string_view modeTitle(Mode mode) noexcept
{
    switch (mode) {
    case Mode::demo:
        return "Demo / Replay";
    case Mode::call:
        return "Call discovery";
    case Mode::manual:
        return "Manual discovery";
    }
    // Reached only for a value no case names, and it gives an empty view.
    return {};
}

std::string_view phaseTitle(ProcessingPhase phase) noexcept
{
    switch (phase) {
    case ProcessingPhase::stopped:
        return "Stopped";
    case ProcessingPhase::active:
        return "Active";
    case ProcessingPhase::paused:
        return "Paused";
    case ProcessingPhase::finalizing:
        return "Finalizing";
    }
    return {};
}

AskNow askNowAction(ProcessingPhase phase) noexcept
{
    switch (phase) {
    case ProcessingPhase::paused:
        return AskNow::resume;
    case ProcessingPhase::active:
        return AskNow::refresh;
    // Stopped and finalizing both map to begin.
    default:
        return AskNow::begin;
    }
}

std::string_view askNowTitle(ProcessingPhase phase) noexcept
{
    // The title follows only the paused case; refresh and begin share "Ask now".
    return phase == ProcessingPhase::paused ? "Resume coaching" : "Ask now";
}

bool cueStillCurrent(const OpportunityState& state, std::string_view shownCueID) noexcept
{
    return state.cue && state.cue->id == shownCueID;
}

bool refreshesAfter(CueLifecycle lifecycle) noexcept
{
    // Pinning keeps the cue on screen, so it is the only lifecycle that does not ask for the next
    // cue.
    return lifecycle != CueLifecycle::pinned;
}

CueLifecycle pinTarget(const Cue& cue) noexcept
{
    // The pin button toggles: a pinned cue goes back to displayed, and anything else becomes
    // pinned.
    return cue.lifecycle == CueLifecycle::pinned ? CueLifecycle::displayed : CueLifecycle::pinned;
}

bool shouldRetract(
    const OpportunityState& state, std::string_view opportunityID, std::string_view cueID) noexcept
{
    // Both the opportunity id and the cue id must still match, so a wait from an earlier
    // opportunity never retracts the current cue.
    return state.id == opportunityID && cueStillCurrent(state, cueID);
}

bool leadNotesShown(
    const std::optional<std::string>& currentSessionID, const std::optional<CallNotes>& latestNotes)
{
    // During a current session the section shows even before any notes exist, which is when the
    // placeholder appears.
    if (currentSessionID)
        return true;
    return latestNotes && leadnotes::hasContent(*latestNotes);
}

std::string leadNotesPlaceholder(const CallFlags& call, AIProvider provider)
{
    // An engaged call without cloud coaching names the provider it would need, and every other
    // case gets the first-plan placeholder.
    if (call.engaged && !call.cloudEnabled)
        return fmt::format(
            "Lead notes need {} coaching for this call.", norvail::displayName(provider));
    return "Notes appear after the first call plan.";
}

std::string_view callToggleTitle(const CallFlags& call) noexcept
{
    return call.paused ? "Resume call" : "Off-record pause";
}

bool callToggleEnabled(const CallFlags& call) noexcept
{
    // Pausing is always allowed; only resuming waits for ending, preparation and startup to clear.
    if (!call.paused)
        return true;
    return !call.ending && !call.preparing && !call.startupPending;
}

} // namespace norvail::coach
