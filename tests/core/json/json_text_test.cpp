/*
 * Tests the low-level JSON text layer. It checks shortest-digit number formatting and exact
 * read-back, checks that compact and pretty writing match the tree library's own layout, and
 * checks that JSONWriter refuses infinities and malformed UTF-8. JSONScanner is checked case by
 * case to read values the way the parser does, accepting nothing the parser would reject, with the
 * same limit of 64 nested levels.
 */
#include "core/json/json_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <random>

using namespace norvail;

namespace {

// Formats one number into a stack buffer of maxJSONNumberLength characters and returns what
// formatJSONNumber wrote.
std::string formatted(double value)
{
    char buffer[maxJSONNumberLength];
    return std::string(buffer, formatJSONNumber(buffer, value));
}

// The tree library's own layout, with "/" escaped as our writers do.
std::string libraryText(const Json& tree, int indent)
{
    std::string out;
    // An indent of -1 asks the library for compact text and 2 for pretty text. Only "/" is
    // rewritten afterwards.
    for (const char c : tree.dump(indent))
        out += c == '/' ? std::string("\\/") : std::string(1, c);
    return out;
}

TEST(JSONText, NumbersTakeTheShortestDigitsInEveryLayout)
{
    // Whole numbers keep ".0". Plain notation runs up to 1e14, and 1e15 switches to an exponent.
    // Below 0.0001 an exponent is used, written with a sign and at least two digits ("1e-05"). 0.1
    // + 0.2 needs 17 digits to read back as the same double.
    const std::pair<double, std::string_view> cases[] = {
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 2.0, "2.0" },
        { 0.5, "0.5" },
        { 790'000'000.5, "790000000.5" },
        { 123456.789, "123456.789" },
        { 1e14, "100000000000000.0" },
        { 1e15, "1e+15" },
        { 1e16, "1e+16" },
        { -2.5e17, "-2.5e+17" },
        { 0.0001, "0.0001" },
        { 0.00001, "1e-05" },
        { 1.5e-7, "1.5e-07" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 1e100, "1e+100" },
        { 5e-324, "5e-324" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatted(value), text);
    }
}

TEST(JSONText, EveryFiniteNumberReadsBackExactly)
{
    // The fixed seed makes every run test the same 20,000 bit patterns. Reinterpreting raw bits
    // covers negatives, subnormals and extreme exponents.
    std::mt19937_64 bits(20'260'314);
    for (int i = 0; i < 20'000; ++i) {
        const std::uint64_t pattern = bits();
        double value = 0;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value))
            continue;
        const std::string text = formatted(value);
        double read = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), read);
        // from_chars must consume the whole text, so no stray characters follow the number.
        ASSERT_TRUE(result.ec == std::errc() && result.ptr == text.data() + text.size()) << text;
        // Comparing bytes rather than values also tells -0.0 from 0.0.
        ASSERT_EQ(std::memcmp(&read, &value, sizeof value), 0) << text;
    }
}

TEST(JSONText, TreesAreWrittenInTheLibraryLayout)
{
    Json tree = Json::object();
    // The text covers every short escape, the control characters 0x01 and 0x7f, a two-byte UTF-8
    // character and a slash.
    tree["text"] = "quote \" back\\slash \b\f\n\r\t \x01 \x7f \xC3\xA9 a/b";
    // The uint64 maximum and int64 minimum check that integer extremes are not written as doubles.
    tree["numbers"] = Json::array({ -42, std::numeric_limits<std::uint64_t>::max(), 0.5, -1.25, 3.0,
        std::numeric_limits<std::int64_t>::min() });
    tree["nested"] = { { "empty object", Json::object() }, { "empty list", Json::array() },
        { "flags", Json::array({ true, false, nullptr }) },
        { "deeper", { { "a/b", Json::array({ Json::object({ { "k", 1 } }) }) } } } };
    EXPECT_EQ(writeJSON(tree), libraryText(tree, -1));
    EXPECT_EQ(writePrettyJSON(tree), libraryText(tree, 2));
    EXPECT_EQ(writeJSON(Json::object()), "{}");
    EXPECT_EQ(writePrettyJSON(Json::array()), "[]");
}

TEST(JSONText, WriterRefusesWhatCannotBeJSON)
{
    std::string out;
    JSONWriter writer(out);
    EXPECT_THROW(writer.number(std::numeric_limits<double>::infinity()), JSONError);
    // A three-byte sequence cut after two bytes.
    EXPECT_THROW(writer.string("cut \xE2\x82"), JSONError);
    // These bytes encode U+D800, a UTF-16 surrogate, which UTF-8 does not allow.
    EXPECT_THROW(writer.string("surrogate \xED\xA0\x80"), JSONError);
    // A two-byte overlong encoding of "/".
    EXPECT_THROW(writer.string("overlong \xC0\xAF"), JSONError);
}

// What the scanner makes of one value: its reading, or "declined".
template <typename Read> std::string scanned(std::string_view text, Read read)
{
    try {
        JSONScanner scanner(text);
        std::string value = read(scanner);
        // finish declines when text follows the value. Only Declined becomes "declined"; any other
        // exception escapes the test.
        scanner.finish();
        return value;
    } catch (const JSONScanner::Declined&) {
        return "declined";
    }
}

TEST(JSONText, ScannerTakesNoMoreThanTheParser)
{
    const auto integer = [](JSONScanner& s) { return std::to_string(s.integer()); };
    const auto real = [](JSONScanner& s) {
        // The sign is printed explicitly, so a negative zero would show as "-".
        const double value = s.real();
        return std::string(std::signbit(value) ? "-" : "+") + std::to_string(value);
    };
    const auto text = [](JSONScanner& s) { return s.text(); };
    const auto skipped = [](JSONScanner& s) { return std::string(s.skip()); };
    struct Case {
        std::string_view name;
        std::string text;
        std::string (*read)(JSONScanner&);
        std::string expected;
    };
    // The integer reading accepts whole floats and exponents but declines fractions, values past
    // 64 bits and leading zeros. The text reading decodes escapes and surrogate pairs and
    // normalises accents. A skipped value is returned as its raw text with the surrounding spaces
    // trimmed.
    const Case cases[] = {
        { "whole float as integer", "5.0", +integer, "5" },
        { "exponent as integer", "1e2", +integer, "100" },
        { "fraction as integer", "1.5", +integer, "declined" },
        { "integer past 64 bits", "9223372036854775808", +integer, "declined" },
        { "negative zero reads as zero", "-0", +real, "+0.000000" },
        { "overflow", "1e999", +real, "declined" },
        { "leading zero", "01", +integer, "declined" },
        { "escapes", R"("a\/b\u00e9\ud83d\ude00")", +text, "a/b\xC3\xA9\xF0\x9F\x98\x80" },
        { "combining accent normalised", R"("e\u0301")", +text, "\xC3\xA9" },
        { "lone low surrogate", R"("\udc00")", +text, "declined" },
        { "unpaired high surrogate", R"("\ud83dx")", +text, "declined" },
        { "raw control character", "\"a\tb\"", +text, "declined" },
        { "bad UTF-8", "\"a\xC3\"", +text, "declined" },
        { "byte-order mark", "\xEF\xBB\xBF\"a\"", +text, "declined" },
        { "trailing text", "\"a\" x", +text, "declined" },
        { "skipped object", R"( {"a":[1,{"b":null}],"c":"d"} )", +skipped,
            R"({"a":[1,{"b":null}],"c":"d"})" },
        { "skipped trailing comma", R"([1,])", +skipped, "declined" },
        // As deep as the parser takes, and no deeper; far deeper declines without recursion.
        { "nesting at the limit", std::string(64, '[') + std::string(64, ']'), +skipped,
            std::string(64, '[') + std::string(64, ']') },
        { "nesting past the limit", std::string(65, '[') + std::string(65, ']'), +skipped,
            "declined" },
        { "deep nesting", std::string(100'000, '[') + std::string(100'000, ']'), +skipped,
            "declined" },
        { "skipped member counts the levels around it",
            "[" + std::string(64, '[') + std::string(64, ']') + "]",
            [](JSONScanner& s) {
                std::string inner;
                s.array([&] { inner = std::string(s.skip()); });
                return inner;
            },
            "declined" },
    };
    // The parser draws the same line at 64 levels, so the scanner cases above match it.
    EXPECT_NO_THROW((void)parseJSON(std::string(64, '[') + std::string(64, ']')));
    EXPECT_THROW((void)parseJSON(std::string(65, '[') + std::string(65, ']')), JSONError);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanned(c.text, c.read), c.expected);
    }
}

} // namespace
