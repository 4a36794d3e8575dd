#pragma once

#include "core/provider/usage_ledger.h"
#include "core/provider/usage_policy.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the spending-limits form may save and how its totals read.
namespace norvail::SpendingRules {

inline constexpr std::string_view invalidLimitsText
    = "Set positive spending and request limits, with finite nonnegative token rates.";
inline constexpr std::string_view unconfirmableText
    = "Choose an exact model and a future rate expiry before confirming prices.";

// Why `draft` cannot be saved for `modelID` with rates valid until `validUntil` at `now`, or
// nothing: limits must be finite and positive, rates finite and not negative, the request
// ceiling positive; confirming needs a non-blank model id and an expiry after `now`.
[[nodiscard]] std::optional<std::string_view> refusal(
    const UsagePolicy& draft, std::string_view modelID, Date validUntil, Date now);

// The policy as saved: the expiry stored, and the model and provider recorded only when the
// rates are confirmed.
[[nodiscard]] UsagePolicy saved(
    UsagePolicy draft, std::string_view modelID, AIProvider provider, Date validUntil);

// The last `count` charges, newest first.
[[nodiscard]] std::vector<UsageCharge> recentCharges(
    const UsageLedger& ledger, std::size_t count = 10);

// "$0.13", "$0.0123" and "$0.00033": rounded to the nearest, a point as decimal separator
// whatever the locale.
[[nodiscard]] std::string dollars2(double amount);
[[nodiscard]] std::string dollars4(double amount);
[[nodiscard]] std::string dollars5(double amount);

} // namespace norvail::SpendingRules
