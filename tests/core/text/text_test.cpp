/*
 * Tests the UTF-8 text helpers. They cover NFC normalization that also replaces invalid bytes,
 * counting and prefixing by grapheme cluster, Unicode white-space trimming, case mapping and full
 * case folding, substring search that matches only on cluster boundaries, and character classes.
 * Offsets are byte offsets into the UTF-8 string. The cluster search is checked against a
 * reference that tests each occurrence on its own.
 */
#include "core/text/text.h"
#include "tests/support/cluster_search_reference.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace norvail;

TEST(Text, NormalizesToNfcAndRepairsInvalidBytes)
{
    struct Case {
        std::string_view name, raw, expected;
    };
    // Each bad byte becomes U+FFFD (EF BF BD). The two-byte overlong form gives two and the
    // encoded surrogate three, while a truncated three-byte sequence gives just one.
    const Case cases[] = {
        { "ascii unchanged", "hello", "hello" },
        { "combining accent composes", "e\xCC\x81", "\xC3\xA9" },
        { "spanish n tilde composes", "n\xCC\x83o", "\xC3\xB1o" },
        { "stray continuation byte", "a\x80z", "a\xEF\xBF\xBDz" },
        { "truncated sequence", "a\xE2\x82", "a\xEF\xBF\xBD" },
        { "overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "literal replacement kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedText(c.raw), c.expected);
        // Whatever `normalizedText` produces passes `isNormalizedText`, even when the input had
        // bad bytes.
        EXPECT_TRUE(isNormalizedText(normalizedText(c.raw)));
    }
    EXPECT_FALSE(isNormalizedText("e\xCC\x81"));
    EXPECT_FALSE(isNormalizedText("a\x80"));
}

struct CountCase {
    std::string_view name, text;
    std::size_t count;
};

TEST(Text, CountsGraphemeClusters)
{
    // Counts are of user-perceived characters: CR LF is one cluster (a, CRLF, b gives 3), and
    // "¿Qué pasó?" is 10 clusters whether or not its accents are precomposed.
    const CountCase cases[] = {
        { "empty", "", 0 },
        { "ascii", "hello", 5 },
        { "combining mark stays with letter", "e\xCC\x81x", 2 },
        { "flag is one", "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8", 1 },
        { "thumbs up with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1 },
        { "family zwj sequence",
            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1 },
        { "crlf is one", "a\r\nb", 3 },
        { "lone cr", "a\rb", 3 },
        { "spanish", "\xC2\xBFQu\xC3\xA9 pas\xC3\xB3?", 10 },
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(Text, PrefixNeverSplitsACluster)
{
    struct Case {
        std::string_view name, text;
        std::size_t limit;
        std::string_view expected;
    };
    // The limit counts clusters, not bytes: with a limit of 3 the flag's two 4-byte regional
    // indicators are kept together, 10 bytes in all, and the "!" is cut.
    const Case cases[] = {
        { "ascii", "hello", 3, "hel" },
        { "limit past end", "hi", 10, "hi" },
        { "zero", "hi", 0, "" },
        { "flag is one character", "ab\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8!", 3,
            "ab\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8" },
        { "accent stays on its letter", "e\xCC\x81x", 1, "e\xCC\x81" },
        { "crlf kept whole", "a\r\nb", 2, "a\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemePrefix(c.text, c.limit), c.expected);
    }
}

TEST(Text, TrimsWhiteSpaceAndNewlines)
{
    EXPECT_EQ(trimmed("  hi there \n"), "hi there");
    // Trimming uses Unicode white space, not just ASCII, so multi-byte spaces and NEL are removed
    // too.
    EXPECT_EQ(trimmed("\xC2\xA0\xE2\x80\x83x\xC2\x85"), "x"); // NBSP, em space, NEL
    EXPECT_EQ(trimmed("\t\r\n"), "");
    EXPECT_EQ(trimmed("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx"); // zero width space is Cf, not Z
    EXPECT_TRUE(isBlank(" \n\xE3\x80\x80"));
    EXPECT_FALSE(isBlank(" . "));
}

TEST(Text, CaseMappingAndFolding)
{
    EXPECT_EQ(lowercased("HELLO World"), "hello world");
    EXPECT_EQ(lowercased("\xC3\x91"
                         "AND\xC3\x9A"),
        "\xC3\xB1"
        "and\xC3\xBA"); // ÑANDÚ
    EXPECT_EQ(caseFolded("Stra\xC3\x9F"
                         "e"),
        "strasse"); // full folding of ß
    // Case is ignored but accents are not: É matches é, while "e" does not match "é".
    EXPECT_TRUE(equalsIgnoringCase("JOS\xC3\x89", "jos\xC3\xA9"));
    EXPECT_FALSE(equalsIgnoringCase("Jose", "Jos\xC3\xA9"));
}

TEST(Text, ContainsOnlyOnClusterBoundaries)
{
    struct Case {
        std::string_view name, text, needle;
        bool expected;
    };
    // Matching "cafe" would end in the middle of the e-plus-accent cluster, so it is refused. The
    // empty needle counts as not found.
    const Case cases[] = {
        { "plain", "we sign in May", "sign in", true },
        { "empty needle", "abc", "", false },
        { "missing", "abc", "abd", false },
        // "e" followed by a combining acute is one cluster: "e" alone is not a match.
        { "base letter of a cluster", "cafe\xCC\x81", "cafe", false },
        { "whole cluster", "cafe\xCC\x81 ok", "cafe\xCC\x81", true },
        { "half a flag", "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8", "\xF0\x9F\x87\xAA", false },
        { "later boundary match", "e\xCC\x81 e", "e", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containsText(c.text, c.needle), c.expected);
    }
    // The first "e" is the base of a cluster and is skipped. The match is the lone "e" at byte 4:
    // e (1) plus the acute (2) plus the space (1).
    EXPECT_EQ(findOnClusterBoundaries("e\xCC\x81 e", "e"), 4u);
}

TEST(Text, ClusterSearchMatchesEveryOccurrenceCheckedOneByOne)
{
    // 40 clusters of 3 bytes each, 120 bytes, with an occurrence of the needle starting at every
    // cluster.
    const std::string acute = "e\xCC\x81"; // e and a combining acute: one cluster
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += acute;
    struct Case {
        std::string_view name;
        std::string text, needle;
    };
    const Case cases[] = {
        { "overlapping occurrences, the last whole", repeated + "e", acute + acute + "e" },
        { "every occurrence splits a cluster", repeated, acute + "e" },
        { "self-overlapping needle", "ab\u00e9abab\u00e9ababab\u00e9", "abab\u00e9" },
        { "occurrence at the very start", acute + "x" + acute, acute },
        { "needle as long as the text", repeated, repeated },
        { "CR LF is one cluster", "a\r\nb \xC3\xA9\r\n", "\r" },
        { "flags in a row", "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8",
            "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference checks each raw byte occurrence in turn, so a fast search that skips past
        // an overlapping match would be caught here.
        EXPECT_EQ(findOnClusterBoundaries(c.text, c.needle),
            test::firstOccurrenceOnBoundaries(c.text, c.needle));
    }
    // Every earlier occurrence ends on an "e" followed by its acute. Only the last two clusters
    // plus the trailing "e" are whole, starting at cluster 38: 38 × 3 = 114 = 39 × 3 − 3.
    EXPECT_EQ(findOnClusterBoundaries(repeated + "e", acute + acute + "e"), 39u * 3u - 3u);
    // Every occurrence of acute plus "e" ends on the base of the next cluster, so none counts.
    EXPECT_EQ(findOnClusterBoundaries(repeated, acute + "e"), std::nullopt);
}

TEST(Text, CharacterClasses)
{
    // The letter and number checks take a one-character UTF-8 string, while the punctuation,
    // control and white-space checks take a code point.
    EXPECT_TRUE(characterIsLetter("\xC3\xB1"));
    EXPECT_FALSE(characterIsLetter("1"));
    EXPECT_TRUE(characterIsNumber("\xD9\xA3")); // Arabic-Indic three
    EXPECT_TRUE(characterIsNumber("\xC2\xBD")); // one half
    EXPECT_FALSE(characterIsNumber("x"));
    EXPECT_TRUE(isPunctuation(U'\u00BF'));
    EXPECT_TRUE(isControl(U'\u0007'));
    EXPECT_TRUE(isUnicodeWhiteSpace(U'\u2028'));
}
