#pragma once

#include "core/clock/clock.h"
#include "core/record/opportunity_state.h"
#include "core/record/record_draft.h"

#include <optional>
#include <string>

namespace norvail {

// Writes one approved draft item into the record it targets, with its citations under the
// entry's own key and `reviewedAt` = `now`. Lead-side fields (success criteria, scope, outcome
// owner, reviewer) go to the validation record; every other field to the discovery record,
// which is created when absent. Without `override` the item's text and quotes are written; with
// it the consultant's text stands without quotes, except on a person, whose quotes stay. A list
// entry takes the item's id, so writing the same item again replaces its entry, which moves to
// the end of its list. Refuses nothing: the engine checks the item first.
void write(OpportunityState& state, const DraftItem& item,
    const std::optional<std::string>& override, Date now);

} // namespace norvail
