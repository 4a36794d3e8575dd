#pragma once

#include "core/domain/call_notes.h"
#include "core/domain/insights.h"
#include "core/domain/opportunity_state.h"

#include <optional>
#include <string>
#include <string_view>

// Which call is in progress and which of the coach's notes and the model's insights may still
// be shown. Stored entries are never rewritten; these queries hide what no longer holds.
namespace norvail {

// The running last session (while the phase is not stopped), or the ended last session while
// the phase is finalizing.
[[nodiscard]] std::optional<std::string> currentCallSessionID(const OpportunityState& state);

// The later stored notes of that call, reduced to the items whose quotes still hold.
[[nodiscard]] std::optional<CallNotes> callNotes(const OpportunityState& state, std::string_view sessionID);

// The notes to show now: built from the current call plan during a call with one, else the
// current call's stored notes, else the last stored notes when no call is current.
[[nodiscard]] std::optional<CallNotes> notesForDisplay(const OpportunityState& state);

// The stored insight bundle as far as it still holds: nothing when made at another working
// revision or when a recommendation (or the question) is not grounded; lapsed recommendations
// and a question with lapsed premises are left out; during a call a bundle of another
// generation loses its question.
[[nodiscard]] std::optional<InsightBundle> currentInsights(const OpportunityState& state);

}  // namespace norvail
