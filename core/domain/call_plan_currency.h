#pragma once

#include "core/domain/call_plan.h"
#include "core/domain/current_sources.h"
#include "core/domain/opportunity_state.h"

#include <cstddef>
#include <optional>

// Which parts of the stored call plan still hold against the record's current sources.
namespace norvail {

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

}  // namespace norvail
