#pragma once

#include "core/record/opportunity_state.h"
#include "core/record/record_draft.h"

#include <string>
#include <string_view>
#include <vector>

// When a record draft may be requested for a call and whether one drafted item still stands on
// that call's lines. The draft request, the answer checks and the engine share these tests.
namespace norvail {

class CurrentRecord;

// The opportunity is real (not the demo, not deleted), stopped, in cloud mode, and its newest
// call session has this id, has ended, had cloud coaching and had its notice confirmed.
[[nodiscard]] bool canDraftRecord(const OpportunityState& state, std::string_view sessionID);

// The item keeps the draft limits (a non-blank text of at most 400 characters, at most 3
// refs, none only for an open question, person and next step exactly on their own fields, a
// conversion only from a lead-side field, a person name non-blank and at most 120 characters),
// and its refs are current, quote at most 600 characters each and name latest speech lines of
// this call. Lead-side fields, and next steps with more than a proposed agreement, cite the lead's
// side; claims about the lead do not cite the consultant only.
[[nodiscard]] bool draftItemHolds(
    const OpportunityState& state, const DraftItem& item, std::string_view sessionID);
// The same over a record's review state, for many items of one state.
[[nodiscard]] bool draftItemHolds(
    const CurrentRecord& record, const DraftItem& item, std::string_view sessionID);

// The `DraftField` raw values of the record fields the consultant already filled, read from the
// current discovery and validation records: "person", "nextStep", the four discovery text
// fields, "openQuestion", then "successCriteria", "scope", "outcomeOwner", "reviewer".
[[nodiscard]] std::vector<std::string> filledRecordFields(const OpportunityState& state);

} // namespace norvail
