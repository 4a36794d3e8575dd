#pragma once

#include "core/record/insights.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

#include <optional>

// Which of the model's insights may still be shown. The stored bundle is never rewritten; the
// query hides what no longer holds.
namespace norvail {

// The stored insight bundle as far as it still holds: nothing when made at another working
// revision or when a recommendation (or the question) is not grounded; lapsed recommendations
// and a question with lapsed premises are left out; during a call a bundle of another
// generation loses its question.
[[nodiscard]] std::optional<InsightBundle> currentInsights(const OpportunityState& state);
[[nodiscard]] std::optional<InsightBundle> currentInsights(const CurrentRecord& record);

} // namespace norvail
