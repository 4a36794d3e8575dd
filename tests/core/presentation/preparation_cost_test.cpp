/*
 * Tests dollarsRoundedUpToCent, which prints an amount rounded up to the whole cent. It also tests
 * the preparation cost helpers, which price the most a preparation call may reserve and describe
 * it in one line. maxPrepareReservation returns an amount only for rates confirmed for the same
 * provider and model and still valid. preparationCostLine prints that amount with the ceiling
 * rounding.
 */
#include "core/presentation/cents_ceiling.h"
#include "core/presentation/preparation_cost.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace norvail {
namespace {

TEST(CentsCeiling, RoundsUpOnlyDigitsPastTheCents)
{
    const struct {
        double amount;
        const char* shown;
    } cases[] = {
        { 0.07, "$0.07" }, // 0.07 × 100 is 7.000000000000001 in binary
        { 0.1201, "$0.13" },
        { 0.233536, "$0.24" },
        { 0.12, "$0.12" },
        { 0.14, "$0.14" },
        { 1.10, "$1.10" },
        { 0.03288, "$0.04" },
        { 0.09936, "$0.10" },
        { 0.0, "$0.00" },
        { 0.0000001, "$0.01" },
        { 0.995, "$1.00" },
        { 12.3, "$12.30" },
        { 123456.001, "$123456.01" },
        { -0.071, "-$0.07" },
        { -0.001, "$0.00" },
    };
    // Only digits beyond the cent raise the result, so 0.1201 becomes $0.13, exact cents such as
    // 0.12 or 1.10 stay, and float noise in 0.07 adds no cent. Negative amounts round toward zero:
    // -0.071 prints -$0.07 and -0.001 prints $0.00 with no sign.
    for (const auto& row : cases)
        EXPECT_EQ(dollarsRoundedUpToCent(row.amount), row.shown) << row.amount;
}

TEST(CentsCeiling, RefusesAmountsItCannotPrint)
{
    // NaN, infinity and amounts as large as 1e15 throw domain_error instead of printing.
    EXPECT_THROW(
        (void)dollarsRoundedUpToCent(std::numeric_limits<double>::quiet_NaN()), std::domain_error);
    EXPECT_THROW(
        (void)dollarsRoundedUpToCent(std::numeric_limits<double>::infinity()), std::domain_error);
    EXPECT_THROW((void)dollarsRoundedUpToCent(1e15), std::domain_error);
}

// Sets confirmed rates for provider gemini and model gemini-3.8-flash, valid until time 1000.
UsagePolicy confirmedGeminiPolicy(double input, double output)
{
    UsagePolicy policy;
    policy.inputPerMillion = input;
    policy.outputPerMillion = output;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = "gemini-3.8-flash";
    policy.confirmedProviderID = "gemini";
    policy.rateValidUntil = 1000.0;
    return policy;
}

TEST(PreparationCost, ReservationOnlyForRatesConfirmedForThisProviderAndModelNow)
{
    const UsagePolicy policy = confirmedGeminiPolicy(0.30, 2.50);
    EXPECT_DOUBLE_EQ(
        *maxPrepareReservation(policy, AIProvider::gemini, "gemini-3.8-flash", 10.0), 0.03288);
    EXPECT_DOUBLE_EQ(*maxPrepareReservation(confirmedGeminiPolicy(3.00, 15.00), AIProvider::gemini,
                         "gemini-3.8-flash", 10),
        0.29808);
    // Another model, another provider, unconfirmed rates, or a now of 1000 each give no
    // reservation. The last case shows the validity bound is exclusive, since 1000 equals
    // rateValidUntil.
    EXPECT_FALSE(maxPrepareReservation(policy, AIProvider::gemini, "gemini-other", 10.0));
    EXPECT_FALSE(maxPrepareReservation(policy, AIProvider::anthropic, "gemini-3.8-flash", 10.0));
    EXPECT_FALSE(maxPrepareReservation(policy, AIProvider::gemini, "gemini-3.8-flash", 1000.0));
    UsagePolicy unconfirmed = policy;
    unconfirmed.ratesConfirmed = false;
    EXPECT_FALSE(maxPrepareReservation(unconfirmed, AIProvider::gemini, "gemini-3.8-flash", 10.0));
}

TEST(PreparationCost, LineNamesProviderModelAndCeiling)
{
    // The amount shows with ceiling rounding, 0.03288 as $0.04 and 0.09936 as $0.10. Without an
    // amount, the line asks to confirm rates instead.
    EXPECT_EQ(preparationCostLine(AIProvider::gemini, "gemini-3.8-flash", 0.03288),
        "Sends to Gemini · gemini-3.8-flash. Reserves up to 3072 output tokens (at most $0.04 at "
        "your rates).");
    EXPECT_EQ(preparationCostLine(AIProvider::anthropic, "claude-x", 0.09936),
        "Sends to Claude · claude-x. Reserves up to 3072 output tokens (at most $0.10 at your "
        "rates).");
    EXPECT_EQ(preparationCostLine(AIProvider::openAI, "gpt-x", std::nullopt),
        "Sends to OpenAI · gpt-x. Reserves up to 3072 output tokens. Confirm rates in Settings → "
        "Spending limits first.");
}

} // namespace
} // namespace norvail
