#pragma once

#include "core/record/call_plan.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

#include <cstddef>
#include <optional>

// Which parts of the stored call plan still hold against the record's current sources, and
// whether a plan move may still be offered.
namespace norvail {

// The move may still be offered: it has text; its quotes, when it has any, are grounded and
// current with contests allowed; its key is not retired; and a move without quotes only while
// its checkpoint is not yet sufficient in the draft record.
[[nodiscard]] bool isUsable(const OpportunityState& state, const PlanMove& move);
[[nodiscard]] bool isUsable(const CurrentRecord& record, const PlanMove& move);

// The stored plan of the current generation while the phase is active, keeping only the usable,
// unreviewed moves and the facts whose quotes still hold; a problem whose quotes lapsed is
// emptied, and such an interest or fit becomes absent. Moves tolerate contested premises, the
// rest does not.
[[nodiscard]] std::optional<CallPlan> currentCallPlan(const OpportunityState& state);
[[nodiscard]] std::optional<CallPlan> currentCallPlan(const CurrentRecord& record);

// A plan of the current generation is stored and the phase is active; sources are not checked.
[[nodiscard]] bool hasStoredCallPlan(const OpportunityState& state);

// The number of moves of the current plan; 0 without one.
[[nodiscard]] std::size_t callPlanUsableMoveCount(const OpportunityState& state);

} // namespace norvail
