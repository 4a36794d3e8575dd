/*
 * Checks the timing summary's percentile and the timing sample's JSON. The percentile cases show
 * how it chooses a value: keep the finite, non-negative values, sort them, clamp the fraction to 0
 * through 1, and take the element at index ceil(p × (n − 1)) with no interpolation.
 */
#include "core/record/timing_sample_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace norvail;

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(TimingSummary, PercentileTakesTheCeilingPositionWithoutInterpolation)
{
    struct Case {
        std::string_view name;
        std::vector<double> values;
        double p;
        std::optional<double> expected;
    };
    // Worked through: four values at 0.5 give ceil(1.5) = 2, value 3; at 0.95 ceil(2.85) = 3,
    // value 4; five values at 0.26 give ceil(1.04) = 2, value 30. A NaN or infinite fraction, or
    // no retained values, gives nullopt; -0.0 survives because it is not below zero.
    const Case cases[] = {
        { "median of four takes the higher middle", { 1, 2, 3, 4 }, 0.5, 3 },
        { "p95 of four", { 1, 2, 3, 4 }, 0.95, 4 },
        { "zero of unsorted input is the smallest", { 4, 1, 3, 2 }, 0, 1 },
        { "fraction above one counts as one", { 4, 1, 3, 2 }, 7, 4 },
        { "negative fraction counts as zero", { 4, 1, 3, 2 }, -1, 1 },
        { "whole-number product is its own ceiling", { 10, 20, 30, 40, 50 }, 0.5, 30 },
        { "just above a position moves up", { 10, 20, 30, 40, 50 }, 0.26, 30 },
        { "one value answers every fraction", { 0.7 }, 0.99, 0.7 },
        { "nothing retained", { -1, notANumber, infinity }, 0.5, std::nullopt },
        { "negatives and non-finite values are dropped", { -1, 2, -infinity, notANumber }, 0.5, 2 },
        { "empty list", {}, 0.5, std::nullopt },
        { "NaN fraction", { 1, 2 }, notANumber, std::nullopt },
        { "infinite fraction", { 1, 2 }, infinity, std::nullopt },
        { "negative zero is kept", { -0.0, 5 }, 0, -0.0 },
        // 0.1 × 10 is exactly 1.0 in IEEE doubles.
        { "product rounding as written", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 0.1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimingSummary::percentile(c.values, c.p), c.expected);
    }
}

TEST(TimingSummary, PercentileUsesThePlainDoubleProduct)
{
    // 101 values from 0 to 100 make each index equal its value, so the expected numbers are the
    // ceilings of p × 100.
    std::vector<double> hundredAndOne;
    for (int i = 0; i <= 100; ++i)
        hundredAndOne.push_back(i);
    // 0.07 × 100 is 7.000000000000001 in IEEE doubles, so the ceiling is 8, not 7;
    // 0.57 × 100 is 56.99999999999999, whose ceiling is 57.
    EXPECT_EQ(TimingSummary::percentile(hundredAndOne, 0.07), 8);
    EXPECT_EQ(TimingSummary::percentile(hundredAndOne, 0.57), 57);
    EXPECT_EQ(TimingSummary::percentile(hundredAndOne, 0.5), 50);
}

TEST(TimingSampleJSON, RoundTripsAndRefusesNonFiniteSeconds)
{
    const TimingSample sample { "cueFromSpeechEnd", 0.375 };
    EXPECT_EQ(encodeJSONText(sample), R"({"metric":"cueFromSpeechEnd","seconds":0.375})");
    EXPECT_EQ(decodeJSONText<TimingSample>(encodeJSONText(sample)), sample);
    // Only the seconds value is checked on write; both NaN and negative infinity must throw.
    for (const double seconds : { notANumber, -infinity }) {
        const TimingSample broken { "m", seconds };
        EXPECT_THROW((void)encodeJSONText(broken), JSONError);
    }
    // A missing seconds key or seconds as text both fail the read.
    EXPECT_THROW((void)decodeJSONText<TimingSample>(R"({"metric":"m"})"), JSONError);
    EXPECT_THROW((void)decodeJSONText<TimingSample>(R"({"metric":"m","seconds":"1"})"), JSONError);
}
