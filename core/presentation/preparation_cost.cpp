/*
 * Computes the largest charge one preparation request can reserve, and the line telling the
 * consultant where it is sent and what it may cost. The line's wording changes on whether an
 * amount exists.
 */
#include "core/presentation/preparation_cost.h"

#include "core/presentation/cents_ceiling.h"

#include <fmt/format.h>

namespace norvail {

std::optional<double> maxPrepareReservation(
    const UsagePolicy& policy, AIProvider provider, std::string_view model, Date asOf) noexcept
{
    // Unconfirmed rates give no amount, and the cost line turns that into a prompt to confirm
    // them.
    if (!isConfirmed(policy, model, provider, asOf))
        return std::nullopt;
    return reservationCost(policy, prepareRequestByteLimit, prepareOutputTokenLimit);
}

std::string preparationCostLine(
    AIProvider provider, std::string_view model, std::optional<double> maxReservation)
{
    std::string line = fmt::format("Sends to {} · {}. Reserves up to {} output tokens",
        displayName(provider), model, prepareOutputTokenLimit);
    if (maxReservation)
        line += fmt::format(" (at most {} at your rates)", dollarsRoundedUpToCent(*maxReservation));
    else
        line += ". Confirm rates in Settings → Spending limits first";
    line += '.';
    return line;
}

} // namespace norvail
