#pragma once

#include "core/record/call_plan.h"
#include "core/record/opportunity_state.h"
#include "core/record/quick_pick.h"
#include "core/review/current_record.h"

#include <optional>

// Whether the fast lane's stored choice still applies.
namespace norvail {

// The pick answers the record as it is now: made in this generation while the phase is active,
// on the newest speech, for the current call plan and, when it picks a move, for a move that
// plan still offers under the key the pick names. Its question is not looked at.
[[nodiscard]] bool pickMatchesPlan(const CurrentRecord& record, const QuickPick& pick);

// The pick was made in this generation while the phase is active, answers the newest speech,
// names the current call plan and, when it picks a move, that move of the plan with its key,
// with a grounded question whose keys are not retired. A question without a move never applies.
[[nodiscard]] bool pickIsCurrent(const OpportunityState& state, const QuickPick& pick);
[[nodiscard]] bool pickIsCurrent(const CurrentRecord& record, const QuickPick& pick);

// The stored pick while it is current.
[[nodiscard]] std::optional<QuickPick> currentQuickPick(const OpportunityState& state);
[[nodiscard]] std::optional<QuickPick> currentQuickPick(const CurrentRecord& record);

} // namespace norvail
