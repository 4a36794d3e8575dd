#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"
#include "core/record/call_notes.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"

#include <optional>
#include <string>
#include <string_view>

// What the coach shows for a published state: the question, or why there is none, and which
// action each control takes. Pure functions of the state and the call flags they are given.
namespace norvail::coach {

// The live call flags the coach reads.
struct CallFlags {
    bool engaged = false;
    bool paused = false;
    bool preparing = false;
    bool startupPending = false;
    bool ending = false;
    bool cloudEnabled = false;
};

// The state's cue while it may be shown at `now`: phase active, not hidden by quiet coaching
// (unless asked for explicitly), not expired, and displayed or pinned. Points into `state`.
[[nodiscard]] const Cue* visibleCue(const OpportunityState& state, Date now) noexcept;

// The headline when no cue is visible.
[[nodiscard]] std::string_view emptyHeadline(const OpportunityState& state) noexcept;
// The line under that headline.
[[nodiscard]] std::string_view statusDetail(
    const OpportunityState& state, const CallFlags& call) noexcept;

// The mode label of the header row.
enum class Mode { demo, call, manual };
[[nodiscard]] Mode mode(const OpportunityState& state, const CallFlags& call) noexcept;
// "Demo / Replay", "Call discovery", "Manual discovery".
[[nodiscard]] std::string_view modeTitle(Mode mode) noexcept;
// The phase's case name, capitalised: "Stopped", "Active", "Paused", "Finalizing".
[[nodiscard]] std::string_view phaseTitle(ProcessingPhase phase) noexcept;

// What "Ask now" in the action area does when its task runs, by phase.
enum class AskNow { resume, refresh, begin };
[[nodiscard]] AskNow askNowAction(ProcessingPhase phase) noexcept;
// "Resume coaching" while paused, else "Ask now".
[[nodiscard]] std::string_view askNowTitle(ProcessingPhase phase) noexcept;

// Whether a cue action for the cue shown as `shownCueID` still applies: the published state's
// cue has that id. A button pressed on a cue that was replaced meanwhile sends nothing.
[[nodiscard]] bool cueStillCurrent(
    const OpportunityState& state, std::string_view shownCueID) noexcept;
// Whether a cue action with `lifecycle` asks for the next cue once it was applied.
[[nodiscard]] bool refreshesAfter(CueLifecycle lifecycle) noexcept;
// The lifecycle the pin button sends for a shown cue.
[[nodiscard]] CueLifecycle pinTarget(const Cue& cue) noexcept;

// The expiry wait woke: retract only when the same opportunity is open and its cue still has
// the id the wait was started for.
[[nodiscard]] bool shouldRetract(
    const OpportunityState& state, std::string_view opportunityID, std::string_view cueID) noexcept;

// Whether the lead-notes section is shown: during a current call, or when the latest notes
// have something to show.
[[nodiscard]] bool leadNotesShown(const std::optional<std::string>& currentSessionID,
    const std::optional<CallNotes>& latestNotes);
// The text shown in the lead-notes section when there are no notes.
[[nodiscard]] std::string leadNotesPlaceholder(const CallFlags& call, AIProvider provider);

// The compact form's call button: "Resume call" while paused, else "Off-record pause"; and
// whether it is enabled.
[[nodiscard]] std::string_view callToggleTitle(const CallFlags& call) noexcept;
[[nodiscard]] bool callToggleEnabled(const CallFlags& call) noexcept;

} // namespace norvail::coach
