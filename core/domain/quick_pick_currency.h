#pragma once

#include "core/domain/call_plan.h"
#include "core/domain/current_sources.h"
#include "core/domain/opportunity_state.h"
#include "core/domain/quick_pick.h"

#include <optional>

// Whether the fast lane's stored choice still applies, and whether a plan move may still be
// offered.
namespace norvail {

// The move may still be offered: it has text; its quotes, when it has any, are grounded and
// current with contests allowed; its key is not retired; and a move without quotes only while
// its checkpoint is not yet sufficient in the draft record.
[[nodiscard]] bool isUsable(const OpportunityState& state, const PlanMove& move);
[[nodiscard]] bool isUsable(const CurrentRecord& record, const PlanMove& move);

// The pick was made in this generation while the phase is active, answers the newest speech,
// names the current call plan and, when it picks a move, that move of the plan with its key,
// with a grounded question whose keys are not retired. A question without a move never applies.
[[nodiscard]] bool pickIsCurrent(const OpportunityState& state, const QuickPick& pick);
[[nodiscard]] bool pickIsCurrent(const CurrentRecord& record, const QuickPick& pick);

// The stored pick while it is current.
[[nodiscard]] std::optional<QuickPick> currentQuickPick(const OpportunityState& state);

}  // namespace norvail
