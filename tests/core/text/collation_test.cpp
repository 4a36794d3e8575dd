/*
 * Tests `localizedStandardCompare`, which compares runs of digits by numeric value and sorts an
 * accented letter with its base letter; it returns a std::weak_ordering.
 */
#include "core/text/collation.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace norvail;

struct OrderCase {
    std::string_view name, a, b;
    std::weak_ordering expected;
};

TEST(Collation, LocalizedStandardOrderComparesNumbersByValue)
{
    // Plain text comparison would put "Mic 10" before "Mic 2" and "Mic 9"; comparing by value
    // reverses both.
    const OrderCase cases[] = {
        { "smaller number first", "Mic 2", "Mic 10", std::weak_ordering::less },
        { "larger number last", "Mic 10", "Mic 9", std::weak_ordering::greater },
        { "same text", "USB Mic", "USB Mic", std::weak_ordering::equivalent },
        { "letters before the number", "Alpha 3", "Beta 1", std::weak_ordering::less },
        { "accent sorts with its letter", "\u00c9cho", "Fox", std::weak_ordering::less },
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localizedStandardCompare(c.a, c.b), c.expected);
    }
}
