/*
 * Checks SpendingRules against a fixed clock. refusal separates invalid limits from rates that
 * cannot be confirmed, saved records which model, provider and expiry a confirmation covers, and
 * recentCharges trims the ledger. The dollar formatters round to a fixed number of decimals.
 */
#include "core/presentation/spending_rules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace norvail;
using namespace norvail::SpendingRules;

namespace {

// Fixed "now" that every expiry below is compared against.
constexpr Date spendingNow = 800'000'000.0;

// Only ratesConfirmed is set, and the first case shows the remaining defaults, zero rates
// included, pass as a free tier.
UsagePolicy confirmedPolicy()
{
    UsagePolicy policy;
    policy.ratesConfirmed = true;
    return policy;
}

} // namespace

TEST(SpendingRules, RefusesUnsafeLimitsAndUnconfirmableRates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        void (*change)(UsagePolicy&);
        std::string model;
        Date validUntil;
        std::optional<std::string_view> expected;
    } cases[] = {
        { "zero rates, confirmed: a free tier", [](UsagePolicy&) {}, "gemini-x", spendingNow + 60,
            std::nullopt },
        { "negative rate", [](UsagePolicy& p) { p.inputPerMillion = -0.01; }, "gemini-x",
            spendingNow + 60, invalidLimitsText },
        { "not-a-number rate", [](UsagePolicy& p) { p.outputPerMillion = std::nan(""); },
            "gemini-x", spendingNow + 60, invalidLimitsText },
        { "zero limit", [](UsagePolicy& p) { p.dailyLimit = 0; }, "gemini-x", spendingNow + 60,
            invalidLimitsText },
        { "no request allowed", [](UsagePolicy& p) { p.dailyRequestLimit = 0; }, "gemini-x",
            spendingNow + 60, invalidLimitsText },
        { "expired expiry", [](UsagePolicy&) {}, "gemini-x", spendingNow, unconfirmableText },
        { "blank model", [](UsagePolicy&) {}, "  ", spendingNow + 60, unconfirmableText },
        { "unusable expiry", [](UsagePolicy&) {}, "gemini-x", nan, unconfirmableText },
        { "expired but not confirmed", [](UsagePolicy& p) { p.ratesConfirmed = false; }, "",
            spendingNow - 60, std::nullopt },
    };
    for (const auto& c : cases) {
        UsagePolicy policy = confirmedPolicy();
        c.change(policy);
        // Arguments are the policy, the model to confirm, the rate expiry and the current time.
        EXPECT_EQ(refusal(policy, c.model, c.validUntil, spendingNow), c.expected) << c.name;
    }
}

TEST(SpendingRules, SavedPolicyRecordsWhatWasConfirmed)
{
    // A confirmed save stores the model, the provider's raw ID and the expiry.
    const UsagePolicy confirmed
        = saved(confirmedPolicy(), "claude-x", AIProvider::anthropic, spendingNow + 5);
    EXPECT_EQ(confirmed.confirmedModelID, "claude-x");
    EXPECT_EQ(confirmed.confirmedProviderID, "anthropic");
    EXPECT_EQ(confirmed.rateValidUntil, spendingNow + 5);

    UsagePolicy withdrawn = confirmed;
    withdrawn.ratesConfirmed = false;
    // Withdrawing confirmation clears the model and provider IDs, but the new expiry is still
    // stored.
    withdrawn = saved(withdrawn, "claude-x", AIProvider::anthropic, spendingNow + 9);
    EXPECT_FALSE(withdrawn.confirmedModelID);
    EXPECT_FALSE(withdrawn.confirmedProviderID);
    EXPECT_EQ(withdrawn.rateValidUntil, spendingNow + 9);
}

TEST(SpendingRules, RecentChargesAndAmounts)
{
    std::vector<UsageCharge> charges;
    for (int i = 0; i < 25; ++i) {
        UsageCharge charge;
        charge.id = std::to_string(i);
        charge.day = "2026-12-14";
        charge.cost = i * 0.001;
        charges.push_back(charge);
    }
    // At most ten charges come back, from the last added backwards: IDs 24 down to 15. Fewer than
    // ten are returned in full.
    const std::vector<UsageCharge> recent = recentCharges(UsageLedger(charges));
    ASSERT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front().id, "24");
    EXPECT_EQ(recent.back().id, "15");
    EXPECT_EQ(
        recentCharges(UsageLedger(std::vector(charges.begin(), charges.begin() + 3))).size(), 3u);

    // dollars5 rounds to five decimals (0.0003288 gives $0.00033), and dollars4 rounds to four
    // (0.01234 gives $0.0123).
    EXPECT_EQ(dollars5(0.0003288), "$0.00033");
    EXPECT_EQ(dollars4(0.01234), "$0.0123");
}
