/*
 * Tests `sortedByCompany`: rows are ordered by company with case ignored but accents counted, an
 * empty company sorts first, and rows that compare equal keep their input order.
 */
#include "core/storage/opportunity_summary.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace norvail;

TEST(OpportunitySummary, SortsByCompanyIgnoringCaseAndKeepsTheOrderOfEquals)
{
    UErrorCode status = U_ZERO_ERROR;
    // Pins the ICU default locale so the expected order does not depend on the machine running the
    // test.
    icu::Locale::setDefault(icu::Locale::getUS(), status);
    const std::vector<OpportunitySummary> rows = {
        { "1", "beta", "b" },
        { "2", "Alpha", "first alpha" },
        { "3", "alpha", "second alpha" },
        { "4", "\xC3\xA1lpha", "accented" }, // "álpha": an accent is not a case difference
        { "5", "", "no company" },
    };
    const std::vector<OpportunitySummary> expected = {
        { "5", "", "no company" },
        { "2", "Alpha", "first alpha" },
        { "3", "alpha", "second alpha" },
        { "4", "\xC3\xA1lpha", "accented" },
        { "1", "beta", "b" },
    };
    EXPECT_EQ(sortedByCompany(rows), expected);
}
