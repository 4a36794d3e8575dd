/*
 * Checks that measureProfile reports what ConsultantProfile would actually send. sentBytes must
 * equal the size of the sanitized text, the first count is the grapheme count of that text, and
 * the flag says whether the cleaned text is over the byte or character limit. Hand-picked cases
 * pin exact numbers, and long generated texts compare against values computed from the cleaned and
 * sanitized whole text.
 */
#include "core/presentation/profile_measure.h"

#include "core/record/consultant_profile.h"
#include "core/text/text.h"

#include <gtest/gtest.h>
#include <string>

using namespace norvail;

namespace {

// Concatenates unit the given number of times; zero times gives an empty string.
std::string repeated(std::string_view unit, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

} // namespace

TEST(ProfileMeasure, CountsWhatIsSentAndFlagsTextOverALimit)
{
    const struct {
        const char* name;
        std::string text;
        ProfileMeasure expected;
    } cases[] = {
        { "empty", "", { 0, 0, false } },
        { "white space only", " \n\t  \r\n", { 0, 0, false } },
        { "multi-byte over the byte limit", repeated("€", 6000), { 5461, 16383, true } },
        { "emoji with modifier", repeated("👍🏽", 3000), { 2048, 16384, true } },
        { "ASCII over the character limit", repeated("a", 8001), { 8000, 8000, true } },
        { "ASCII at the character limit", repeated("a", 8000), { 8000, 8000, false } },
        // CR LF and dropped controls count as one line feed and nothing: not too long.
        { "Windows line endings", repeated("€\r\n", 4000), { 7999, 15999, false } },
        { "control characters", repeated("a\x01", 8000), { 8000, 8000, false } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(measureProfile(c.text), c.expected) << c.name;
        const std::string sent = ConsultantProfile::sanitized(c.text);
        // Ties the byte count to what sanitized produces, not to the input length.
        EXPECT_EQ(measureProfile(c.text).sentBytes, sent.size()) << c.name;
    }
}

TEST(ProfileMeasure, LongTextsMeasureAsTheirWholeCleanedText)
{
    // Long texts whose head decides, and ones whose head is mostly dropped characters, so the
    // whole text must be cleaned.
    const std::string mixed = repeated("- Claims 事例 👍🏽 e\xCC\x81\r\n", 9000);
    const std::string dropped = repeated("\x01\x02\r\n", 40'000) + repeated("word ", 5000);
    // 70,000 control bytes clean away to almost nothing, so the long raw text must not be flagged.
    const std::string shortTail = repeated("\x01", 70'000) + "\nfew words\n";
    for (const std::string& text : { mixed, dropped, shortTail }) {
        const std::string clean = ConsultantProfile::cleaned(text);
        const std::string sent = ConsultantProfile::sanitized(text);
        // The flag is judged on the cleaned text before sanitizing cuts it, while both counts come
        // from the sanitized text.
        const ProfileMeasure expected { graphemeCount(sent), sent.size(),
            clean.size() > ConsultantProfile::maxBytes
                || graphemeCount(clean) > ConsultantProfile::maxCharacters };
        EXPECT_EQ(measureProfile(text), expected) << text.size();
    }
}
