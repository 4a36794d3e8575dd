/*
 * Checks UTC formatting and parsing of whole-second timestamps, their rejection of bad input, and
 * the day key in local time.
 */
#include "core/clock/date_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

using namespace norvail;

TEST(DateFormat, Iso8601IsUtcWithWholeSeconds)
{
    EXPECT_EQ(iso8601(0), "2001-01-01T00:00:00Z");
    // Fractions are floored: −0.5 falls into the previous second and .9 is dropped.
    EXPECT_EQ(iso8601(-0.5), "2000-12-31T23:59:59Z");
    EXPECT_EQ(iso8601(795'000'000.9), "2026-03-12T09:20:00Z");
    EXPECT_EQ(parseISO8601("2026-03-12T09:20:00Z"), 795'000'000.0);
    EXPECT_EQ(parseISO8601("2026-02-30T00:00:00Z"), std::nullopt);
    EXPECT_EQ(parseISO8601("2026-03-11 09:20:00Z"), std::nullopt);
    EXPECT_EQ(iso8601(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(iso8601(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(iso8601(1e300), std::nullopt);
}

TEST(DateFormat, DayKeyUsesLocalTime)
{
    setenv("TZ", "America/Mexico_City", 1);
    tzset();
    // 2026-03-12T03:00:00Z is still the 11th in Mexico City (UTC−6).
    EXPECT_EQ(dayKey(794'977'200.0), "2026-03-11");
    // TZ is changed for the whole process and left at UTC afterwards.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(dayKey(794'977'200.0), "2026-03-12");
}
