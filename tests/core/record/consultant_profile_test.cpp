#include "core/record/consultant_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace norvail {
namespace {

using ConsultantProfile::sanitized;

TEST(ConsultantProfile, LineEndingsControlsAndBlankEdges)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "a\r\nb\rc", "a\nb\nc" },
        { std::string("x\0y", 3), "xy" },
        { "x\x1b[1my", "x[1my" },
        { "col\tumn", "col\tumn" },
        { "\n\n  body\n\n\n", "body" },
        { "\r\n\r\n", "" },
        // A format character (zero-width joiner) and a DEL-range control (U+0085 is Cc).
        { "a\u200Db\u0085c", "a\u200Dbc" },
        // Decomposed input is sent in its composed form.
        { "Cafe\u0301", "Caf\u00E9" },
        // "Cafe", NUL, U+0301: the control goes first, so the accent joins its letter.
        { std::string("Cafe\0\xCC\x81", 7), "Caf\u00E9" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitized(c.input), c.expected) << "case " << (&c - cases);
}

TEST(ConsultantProfile, CharacterLimitKeepsTheFirst8000)
{
    const std::string text(9'000, 'a');
    EXPECT_TRUE(sanitized(text) == std::string(8'000, 'a'));
}

TEST(ConsultantProfile, ByteLimitCutsBetweenWholeCharacters)
{
    std::string text;
    for (int i = 0; i < 8'000; ++i)
        text += "\u20AC"; // three UTF-8 bytes
    const std::string result = sanitized(text);
    EXPECT_EQ(result.size(), 16'383U);
    EXPECT_EQ(result.substr(0, 3), "\u20AC");
    EXPECT_EQ(result.substr(result.size() - 3), "\u20AC");
}

TEST(ConsultantProfile, NoTrailingSpaceAfterEitherCut)
{
    const std::string atCharacterLimit = std::string(7'998, 'a') + "   tail";
    EXPECT_TRUE(sanitized(atCharacterLimit) == std::string(7'998, 'a'));

    // 5,460 three-byte characters, then spaces: the byte cut lands inside the spaces.
    std::string atByteLimit;
    for (int i = 0; i < 5'460; ++i)
        atByteLimit += "\u20AC";
    atByteLimit += std::string(100, ' ') + "\u20AC";
    const std::string result = sanitized(atByteLimit);
    EXPECT_EQ(result.size(), 16'380U);
    EXPECT_NE(result.back(), ' ');
}

TEST(ConsultantProfile, ClusterIsNeverSplitByTheByteCut)
{
    // 5,455 three-byte characters (16,365 bytes), then a family emoji: one character of 25
    // bytes that would pass the byte limit, so it goes whole.
    std::string head;
    for (int i = 0; i < 5'455; ++i)
        head += "\u20AC";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const std::string result = sanitized(head + family + "b");
    EXPECT_EQ(result.size(), 16'365U);
    EXPECT_TRUE(result == head);
}

} // namespace
} // namespace norvail
