#include "core/provider/usage_ledger.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"

#include <cassert>
#include <cmath>

namespace norvail {

static constexpr double tokensPerMillion = 1'000'000;

[[noreturn]] static void refuse()
{
    throw GeminiError(GeminiError::Kind::budgetExceeded);
}

static bool usableRate(double rate) noexcept
{
    return std::isfinite(rate) && rate >= 0;
}

// "yyyy-MM-dd" in ASCII digits, as `dayKey` writes it. Daily limits hold only while every
// request of a day gets the same key, so a key in another calendar, script or shape (a locale's
// date format) is refused rather than counted as a day of its own.
static bool isDayKey(std::string_view day) noexcept
{
    if (day.size() != 10 || day[4] != '-' || day[7] != '-')
        return false;
    for (std::size_t i = 0; i < day.size(); ++i) {
        if (i != 4 && i != 7 && (day[i] < '0' || day[i] > '9'))
            return false;
    }
    return true;
}

UsageLedger::UsageLedger(std::vector<UsageCharge> charges)
    : m_charges(std::move(charges))
{
    for (std::size_t position = 0; position < m_charges.size(); ++position) {
        assert(std::isfinite(m_charges[position].cost) && "stored costs are finite");
        index(position);
    }
}

void UsageLedger::index(std::size_t position)
{
    const UsageCharge& charge = m_charges[position];
    m_firstByID.try_emplace(charge.id, position);
    for (Group* group : { &m_bySession[charge.sessionID], &m_byDay[charge.day] }) {
        group->positions.push_back(position);
        // Appending at the end keeps the in-order sum exact: it is the previous sum plus the cost.
        group->sum += charge.cost;
    }
}

void UsageLedger::resum(Group& group) const noexcept
{
    double sum = 0;
    for (const std::size_t position : group.positions)
        sum += m_charges[position].cost;
    group.sum = sum;
}

const UsageLedger::Group* UsageLedger::find(const GroupIndex& groups, std::string_view key)
{
    const auto found = groups.find(key);
    return found == groups.end() ? nullptr : &found->second;
}

void UsageLedger::reserve(std::string_view id, std::string_view sessionID, std::string_view day,
    std::int64_t inputBytes, std::int64_t outputLimit, const UsagePolicy& policy,
    std::optional<std::string_view> model, AIProvider provider, Date asOf)
{
    if (m_firstByID.contains(id) || !isDayKey(day))
        refuse();
    if (!hasCurrentRates(policy, asOf) || confirmedProvider(policy) != rawValue(provider))
        refuse();
    // Rates are confirmed per provider and model, so a request that names no model cannot be
    // priced against them, whichever provider it goes to.
    if (!model || !isConfirmed(policy, *model, provider, asOf))
        refuse();
    const bool limitsSane = std::isfinite(policy.sessionLimit) && policy.sessionLimit > 0
        && std::isfinite(policy.dailyLimit) && policy.dailyLimit > 0;
    if (!limitsSane || !usableRate(policy.inputPerMillion) || !usableRate(policy.outputPerMillion)
        || inputBytes < 0 || outputLimit < 1)
        refuse();

    const double estimate = reservationCost(policy, inputBytes, outputLimit);
    // Huge rates can overflow; an infinite charge would poison every later total and the file.
    if (!std::isfinite(estimate))
        refuse();

    const Group* session = find(m_bySession, sessionID);
    const Group* today = find(m_byDay, day);
    if (estimate + (session ? session->sum : 0.0) > policy.sessionLimit)
        refuse();
    if (estimate + (today ? today->sum : 0.0) > policy.dailyLimit)
        refuse();
    const auto todayCount = static_cast<std::int64_t>(today ? today->positions.size() : 0);
    if (todayCount >= policy.dailyRequestLimit)
        refuse();

    m_charges.push_back(UsageCharge {
        .id = std::string(id),
        .sessionID = std::string(sessionID),
        .day = std::string(day),
        .cost = estimate,
        .estimated = true,
        .inputTokens = std::nullopt,
        .outputTokens = std::nullopt,
        .providerID = std::string(rawValue(provider)),
        .modelID = std::string(*model),
    });
    index(m_charges.size() - 1);
}

void UsageLedger::settle(
    std::string_view id, std::int64_t input, std::int64_t output, const UsagePolicy& policy)
{
    if (input < 0 || output < 0)
        return;
    const auto found = m_firstByID.find(id);
    if (found == m_firstByID.end())
        return;
    UsageCharge& charge = m_charges[found->second];
    const std::string_view chargeProvider
        = charge.providerID ? std::string_view(*charge.providerID) : rawValue(AIProvider::gemini);
    if (chargeProvider != confirmedProvider(policy))
        return;
    if (charge.modelID && policy.confirmedModelID != charge.modelID)
        return;
    if (!usableRate(policy.inputPerMillion) || !usableRate(policy.outputPerMillion))
        return;
    const double cost = (policy.inputPerMillion * static_cast<double>(input)
                            + policy.outputPerMillion * static_cast<double>(output))
        / tokensPerMillion;
    if (!std::isfinite(cost))
        return;

    charge.cost = cost;
    charge.estimated = false;
    charge.inputTokens = input;
    charge.outputTokens = output;
    resum(m_bySession.find(charge.sessionID)->second);
    resum(m_byDay.find(charge.day)->second);
}

double UsageLedger::total(
    std::optional<std::string_view> sessionID, std::optional<std::string_view> day) const
{
    if (!sessionID && !day) {
        double sum = 0;
        for (const UsageCharge& charge : m_charges)
            sum += charge.cost;
        return sum;
    }
    const Group* session = sessionID ? find(m_bySession, *sessionID) : nullptr;
    const Group* today = day ? find(m_byDay, *day) : nullptr;
    if ((sessionID && !session) || (day && !today))
        return 0;
    if (!day)
        return session->sum;
    if (!sessionID)
        return today->sum;
    // Both given: walk the smaller group in ledger order, keeping the charges of the other key.
    const bool walkSession = session->positions.size() <= today->positions.size();
    const Group& walked = walkSession ? *session : *today;
    double sum = 0;
    for (const std::size_t position : walked.positions) {
        const UsageCharge& charge = m_charges[position];
        if (walkSession ? charge.day == *day : charge.sessionID == *sessionID)
            sum += charge.cost;
    }
    return sum;
}

} // namespace norvail
