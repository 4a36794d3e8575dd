/*
 * Checks the spending-limits form with refusal, builds the stored policy with saved, lists the
 * newest ledger charges and formats dollar amounts.
 */
#include "core/presentation/spending_rules.h"

#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <cmath>
#include <fmt/format.h>

namespace norvail::SpendingRules {

std::optional<std::string_view> refusal(
    const UsagePolicy& draft, std::string_view modelID, Date validUntil, Date now)
{
    // NaN and infinity fail both tests. Zero fails only the limit test, so a rate of 0 is
    // accepted.
    const auto positive = [](double value) { return std::isfinite(value) && value > 0; };
    const auto rate = [](double value) { return std::isfinite(value) && value >= 0; };
    if (!positive(draft.sessionLimit) || !positive(draft.dailyLimit) || !rate(draft.inputPerMillion)
        || !rate(draft.outputPerMillion) || draft.dailyRequestLimit <= 0)
        return invalidLimitsText;
    // Limit errors are reported ahead of confirmation errors. An expiry equal to now counts as
    // past.
    if (draft.ratesConfirmed
        && (isBlank(modelID) || !std::isfinite(validUntil) || validUntil <= now))
        return unconfirmableText;
    return std::nullopt;
}

UsagePolicy saved(UsagePolicy draft, std::string_view modelID, AIProvider provider, Date validUntil)
{
    draft.rateValidUntil = validUntil;
    if (draft.ratesConfirmed) {
        draft.confirmedModelID = std::string(modelID);
        draft.confirmedProviderID = std::string(rawValue(provider));
    } else {
        // Unconfirming clears any earlier model and provider, so a stale confirmation does not
        // survive the save.
        draft.confirmedModelID.reset();
        draft.confirmedProviderID.reset();
    }
    return draft;
}

std::vector<UsageCharge> recentCharges(const UsageLedger& ledger, std::size_t count)
{
    const std::vector<UsageCharge>& charges = ledger.charges();
    std::vector<UsageCharge> recent;
    // Walks backward and stops at count: with 3 charges and count 10, all 3 come back newest
    // first, and count 0 gives none.
    for (auto charge = charges.rbegin(); charge != charges.rend() && recent.size() < count;
         ++charge)
        recent.push_back(*charge);
    return recent;
}

std::string dollars2(double amount)
{
    // fmt's default formatting ignores the locale, hence the point. A negative amount reads
    // "$-0.50".
    return fmt::format("${:.2f}", amount);
}

std::string dollars4(double amount)
{
    return fmt::format("${:.4f}", amount);
}

std::string dollars5(double amount)
{
    return fmt::format("${:.5f}", amount);
}

} // namespace norvail::SpendingRules
