/*
 * Answers questions about a UsagePolicy: whose rates it holds, whether they are still current,
 * whether they cover a given provider and model, and the most a request may cost. isConfirmed
 * builds on hasCurrentRates and confirmedProvider.
 */
#include "core/provider/usage_policy.h"

#include "core/json/json_coding.h"

#include <cmath>

namespace norvail {

std::string_view confirmedProvider(const UsagePolicy& policy) noexcept
{
    if (policy.confirmedProviderID)
        return *policy.confirmedProviderID;
    return rawValue(AIProvider::gemini);
}

bool hasCurrentRates(const UsagePolicy& policy, Date asOf) noexcept
{
    if (!policy.ratesConfirmed || !policy.rateValidUntil)
        return false;
    const auto usableRate = [](double rate) { return std::isfinite(rate) && rate >= 0; };
    if (!usableRate(policy.inputPerMillion) || !usableRate(policy.outputPerMillion))
        return false;
    // The finiteness check refuses an infinite expiry, which the comparison alone would let
    // through.
    return std::isfinite(asOf) && std::isfinite(*policy.rateValidUntil)
        && asOf < *policy.rateValidUntil;
}

bool isConfirmed(
    const UsagePolicy& policy, std::string_view model, AIProvider provider, Date asOf) noexcept
{
    return hasCurrentRates(policy, asOf) && confirmedProvider(policy) == rawValue(provider)
        && !model.empty() && policy.confirmedModelID == model;
}

double reservationCost(
    const UsagePolicy& policy, std::int64_t inputBytes, std::int64_t outputLimit) noexcept
{
    // Example: rates of 2 and 8 dollars, 1,000 input bytes and 500 output tokens give (2,000 +
    // 4,000) / 1,000,000 = 0.006 dollars.
    return (policy.inputPerMillion * static_cast<double>(inputBytes)
               + policy.outputPerMillion * static_cast<double>(outputLimit))
        / 1'000'000.0;
}

} // namespace norvail
