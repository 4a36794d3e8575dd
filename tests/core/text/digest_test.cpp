#include "core/text/digest.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(Digest, KnownFnv1a64Values)
{
    struct Case {
        std::string_view text, expected;
    };
    const Case cases[] = {
        { "", "cbf29ce484222325" },
        { "a", "af63dc4c8601ec8c" },
        { "foobar", "85944171f73967e8" },
        // U+00E9 hashes its two UTF-8 bytes; the digest has 15 digits.
        { "\xC3\xA9", "ac21707b7181e01" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fnv1a64Hex(c.text), c.expected);
    }
}

TEST(Digest, HexHasNoLeadingZeros)
{
    // Scan for a text whose digest starts with a zero nibble and check it is printed short.
    for (int i = 0; i < 10'000; ++i) {
        const std::string text = std::to_string(i);
        if ((fnv1a64(text) >> 60) == 0) {
            const std::string hex = fnv1a64Hex(text);
            EXPECT_LT(hex.size(), 16u);
            EXPECT_NE(hex.front(), '0');
            return;
        }
    }
    FAIL() << "no short digest found";
}
