#pragma once

#include "core/record/call_notes.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

#include <optional>
#include <string_view>

// Which of the coach's notes of a call may still be shown. Stored entries are never rewritten;
// these queries hide what no longer holds.
namespace norvail {

// The later stored notes of that call, reduced to the items whose quotes still hold.
[[nodiscard]] std::optional<CallNotes> callNotes(
    const OpportunityState& state, std::string_view sessionID);

// The notes to show now: built from the current call plan during a call with one, else the
// current call's stored notes, else the last stored notes when no call is current.
[[nodiscard]] std::optional<CallNotes> notesForDisplay(const OpportunityState& state);
[[nodiscard]] std::optional<CallNotes> notesForDisplay(const CurrentRecord& record);

} // namespace norvail
