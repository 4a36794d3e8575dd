/*
 * Builds a usage ledger of many charges with repeatable IDs, sessions and days. Each charge is
 * reserved against one shared policy and, except for the last charge of each session, settled
 * right away. Charges fall into fixed groups: 25 per session and 275 per day, so each day spans
 * eleven sessions.
 */
#include "tests/support/sample_usage_ledger.h"

#include <fmt/format.h>

#include <chrono>

namespace norvail::test {

static constexpr std::size_t chargesPerSession = 25;
static constexpr std::size_t chargesPerDay = 275;

UsagePolicy sampleUsagePolicy()
{
    UsagePolicy policy;
    policy.sessionLimit = 1e6;
    policy.dailyLimit = 1e6;
    policy.inputPerMillion = 0.30;
    policy.outputPerMillion = 2.50;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = "gemini-3.8-flash";
    policy.confirmedProviderID = "gemini";
    // The rate stays valid for 365 days of 86,400 seconds after the sample usage date.
    policy.rateValidUntil = sampleUsageDate + 365.0 * 86'400;
    policy.dailyRequestLimit = 1'000'000;
    return policy;
}

std::string sampleUsageDay(std::size_t index)
{
    using namespace std::chrono;
    // Day n starts after 275·n charges; for example, charge 600 falls two days after the start
    // day.
    const year_month_day day { sys_days { 2025y / January / 1 }
        + days { static_cast<int>(index / chargesPerDay) } };
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
        static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::string sampleUsageSession(std::size_t index)
{
    // Charges 0–24 share session 0 and charges 25–49 share session 1.
    return fmt::format("5E55{:04X}-0000-4000-8000-{:012X}", index / chargesPerSession % 0x10000,
        index / chargesPerSession);
}

UsageLedger sampleUsageLedger(std::size_t chargeCount)
{
    const UsagePolicy policy = sampleUsagePolicy();
    UsageLedger ledger;
    for (std::size_t i = 0; i < chargeCount; ++i) {
        const std::string id = fmt::format("C0DE{:04X}-0000-4000-8000-{:012X}", i % 0x10000, i);
        const auto inputBytes = static_cast<std::int64_t>(2'000 + (i * 7'919) % 38'000);
        ledger.reserve(id, sampleUsageSession(i), sampleUsageDay(i), inputBytes, 4'096, policy,
            "gemini-3.8-flash", AIProvider::gemini, sampleUsageDate);
        // The 25th charge of each session (i % 25 == 24) stays reserved and unsettled, so every
        // full session holds one open reservation.
        if (i % chargesPerSession != chargesPerSession - 1) {
            ledger.settle(
                id, inputBytes / 4, static_cast<std::int64_t>(100 + (i * 104'729) % 3'996), policy);
        }
    }
    return ledger;
}

} // namespace norvail::test
