#pragma once

#include "core/grounding/analysis_window.h"
#include "core/provider/reasoning_input.h"
#include "core/record/opportunity_state.h"

#include <cstdint>
#include <optional>
#include <string>

// The brief and notes a preparation request carries, and the preparation input fitted to the
// request limit.
namespace norvail {

// The starting byte budget of a preparation window.
inline constexpr std::int64_t prepareByteBudget = 56'000;

// The preparation sources cut into 4,000-character pieces, as far as `trimmedMiddle` keeps them
// within `maxBytes`, with no keys; nothing when no piece remains.
[[nodiscard]] std::optional<AnalysisWindow> prepareWindow(
    const OpportunityState& state, std::int64_t maxBytes);

// The input of a preparation request: the preparation window fitted from a 56,000-byte budget to
// `maxRequestBytes`, every preparation source id allowed, profile `prepare` and the cleaned
// expertise profile. Nothing for the demo, a deleted record, a record not stopped, a record
// without preparation text, or when nothing fits.
[[nodiscard]] std::optional<ReasoningInput> prepareInput(const OpportunityState& state,
    const std::optional<std::string>& consultantProfile, std::int64_t maxRequestBytes);
// The input `prepareInput` gives once the record is stopped, whatever its phase now: the input's
// state is `state` with its phase stopped. Lets a caller judge whether the input fits while a
// call is still under way, without copying the record to change its phase.
[[nodiscard]] std::optional<ReasoningInput> prepareInputOnceStopped(const OpportunityState& state,
    const std::optional<std::string>& consultantProfile, std::int64_t maxRequestBytes);

} // namespace norvail
