#include "core/text/text_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace norvail {
namespace {

using Match = TextPattern::Match;

TEST(TextPattern, ReportsByteOffsetsIntoTheSearchedText)
{
    const TextPattern word(R"(\bowner\b)", TextPattern::Case::insensitive);
    // "Ñandú " is 8 bytes; ICU's \b and case folding work on the whole characters.
    EXPECT_EQ(word.find("Ñandú OWNER here"), (Match { 8, 13 }));
    EXPECT_EQ(word.find("co-owner"), (Match { 3, 8 }));
    EXPECT_FALSE(word.find("owners").has_value());
    EXPECT_FALSE(
        TextPattern(R"(\bowner\b)", TextPattern::Case::sensitive).find("OWNER").has_value());

    const TextPattern anchored(R"(^\s*it takes)", TextPattern::Case::insensitive);
    EXPECT_TRUE(anchored.occursIn("  It takes an hour"));
    EXPECT_FALSE(anchored.occursIn("Now it takes an hour"));

    const TextPattern sentence(
        R"((?:^|(?<=[.!?\n]))\s*[^.!?\n]+?\bmust\b)", TextPattern::Case::insensitive);
    EXPECT_EQ(sentence.find("One. Two must."), (Match { 4, 13 }));
}

TEST(TextPattern, LiteralsAndLastMatches)
{
    const TextPattern literal = TextPattern::literal("a.b (c)", TextPattern::Case::insensitive);
    EXPECT_EQ(literal.find("xx A.B (C)"), (Match { 3, 10 }));
    EXPECT_FALSE(literal.find("axb (c)").has_value());
    // Full case folding: the German sharp s matches "SS".
    EXPECT_EQ(TextPattern::literal("straße", TextPattern::Case::insensitive).find("DIE STRASSE"),
        (Match { 4, 11 }));

    const TextPattern no(R"(\bno\b)", TextPattern::Case::sensitive);
    EXPECT_EQ(no.findLast("no, no and no."), (Match { 11, 13 }));
    EXPECT_FALSE(no.findLast("none").has_value());
    // A pattern of ours that does not compile is a defect: it stops the process, in release too.
    EXPECT_DEATH(TextPattern("(unclosed", TextPattern::Case::sensitive), "");
}

} // namespace
} // namespace norvail
