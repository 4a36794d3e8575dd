#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// The spending limits and the token rates the consultant confirmed for one provider and model.
// Amounts are US dollars; rates are dollars per million tokens. A new policy confirms nothing,
// so it refuses every request.
struct UsagePolicy {
    double sessionLimit = 2.0;
    double dailyLimit = 10.0;
    double inputPerMillion = 0;
    double outputPerMillion = 0;
    bool ratesConfirmed = false;
    std::optional<std::string> confirmedModelID;
    // Raw value of the provider; absent reads as "gemini".
    std::optional<std::string> confirmedProviderID;
    // The confirmation ends at this instant.
    std::optional<Date> rateValidUntil;
    std::int64_t dailyRequestLimit = 300;

    friend bool operator==(const UsagePolicy&, const UsagePolicy&) = default;
};

// The raw value of the provider the rates were confirmed for ("gemini" when none is stored).
[[nodiscard]] std::string_view confirmedProvider(const UsagePolicy& policy) noexcept;

// The rates are confirmed, finite and not negative, and `asOf` is strictly before a finite
// `rateValidUntil`.
[[nodiscard]] bool hasCurrentRates(const UsagePolicy& policy, Date asOf) noexcept;

// Current rates confirmed for exactly this provider and this non-empty model id. Callers test it
// before they offer or start any cloud work.
[[nodiscard]] bool isConfirmed(
    const UsagePolicy& policy, std::string_view model, AIProvider provider, Date asOf) noexcept;

// The most a request may cost at the policy's rates before it is answered: `inputBytes` priced
// as input tokens (a token is never shorter than a byte) plus `outputLimit` output tokens.
[[nodiscard]] double reservationCost(
    const UsagePolicy& policy, std::int64_t inputBytes, std::int64_t outputLimit) noexcept;

} // namespace norvail
