#pragma once

#include "core/clock/clock.h"
#include "core/coaching_request/request_limits.h"
#include "core/provider/ai_provider.h"
#include "core/provider/usage_policy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What one request for opening questions may cost, and the line that tells the consultant.
namespace norvail {

// A preparation request carries at most `prepareRequestByteLimit` bytes and reserves this many
// output tokens.
inline constexpr std::int64_t prepareOutputTokenLimit = 3'072;

// The most one preparation request may be charged, in US dollars: (input rate × 84,000 +
// output rate × 3,072) / 1,000,000. Nothing unless the policy's rates are confirmed for exactly
// this provider and model at `asOf`.
[[nodiscard]] std::optional<double> maxPrepareReservation(
    const UsagePolicy& policy, AIProvider provider, std::string_view model, Date asOf) noexcept;

// "Sends to Gemini · gemini-x. Reserves up to 3072 output tokens", then " (at most $0.04 at your
// rates)" with the reservation rounded up to the cent, or ". Confirm rates in Settings →
// Spending limits first" without one, then ".".
[[nodiscard]] std::string preparationCostLine(
    AIProvider provider, std::string_view model, std::optional<double> maxReservation);

} // namespace norvail
