/*
 * Tests the typed JSON helpers. field and optionalField read values strictly and throw JSONError
 * naming the path of any mismatch. Enumerations are read and written through a raw-value table.
 * writeJSON sorts keys, escapes "/", omits absent optionals and refuses non-finite numbers and
 * invalid UTF-8. The tests also cover the nesting limit on parsing, text normalisation on decode,
 * and parse errors that leave the document's text out of the message.
 */
#include "core/json/json_coding.h"

#include <gtest/gtest.h>

#include <limits>

using namespace norvail;

namespace {
enum class Colour { red, darkBlue };
// Pairs each Colour with the text used for it by field, put, fromRawValue and allCases, as the
// tests below show. The unnamed parameter only selects this overload by type.
constexpr auto rawValueTable(Colour)
{
    return std::array { std::pair { Colour::red, std::string_view("red") },
        std::pair { Colour::darkBlue, std::string_view("dark-blue") } };
}
} // namespace

TEST(JSONCoding, StrictScalarReading)
{
    struct Case {
        std::string_view name, document;
        bool succeeds;
    };
    // 5.0 reads as an integer because it has no fraction. 9223372036854775808 is one past the
    // largest std::int64_t, so it is refused rather than wrapped.
    const Case cases[] = {
        { "integer", R"({"n": 5})", true },
        { "integral float accepted", R"({"n": 5.0})", true },
        { "fraction refused", R"({"n": 1.5})", false },
        { "string refused", R"({"n": "5"})", false },
        { "boolean refused", R"({"n": true})", false },
        { "null refused for required", R"({"n": null})", false },
        { "missing refused", R"({"m": 1})", false },
        { "too large refused", R"({"n": 9223372036854775808})", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json document = parseJSON(c.document);
        if (c.succeeds)
            EXPECT_EQ(field<std::int64_t>(document, "n"), 5);
        else
            EXPECT_THROW((void)field<std::int64_t>(document, "n"), JSONError);
    }
    // No coercion happens between kinds: a number is not a bool or a string, and text is not a
    // number.
    EXPECT_THROW((void)field<bool>(parseJSON(R"({"b": 1})"), "b"), JSONError);
    EXPECT_THROW((void)field<std::string>(parseJSON(R"({"s": 1})"), "s"), JSONError);
    EXPECT_THROW((void)field<double>(parseJSON(R"({"d": "1"})"), "d"), JSONError);
    // An integer in the document reads as a double.
    EXPECT_EQ(field<double>(parseJSON(R"({"d": 2})"), "d"), 2.0);
}

TEST(JSONCoding, OptionalsReadAbsentWhenMissingOrNull)
{
    const Json document = parseJSON(R"({"a": null, "c": "x"})");
    // Null and a missing key both read as absent, but a present value of the wrong type still
    // throws.
    EXPECT_EQ(optionalField<std::string>(document, "a"), std::nullopt);
    EXPECT_EQ(optionalField<std::string>(document, "b"), std::nullopt);
    EXPECT_EQ(optionalField<std::string>(document, "c"), "x");
    EXPECT_THROW((void)optionalField<int>(document, "c"), JSONError);
}

TEST(JSONCoding, EnumerationsUseTheirRawValues)
{
    EXPECT_EQ(field<Colour>(parseJSON(R"({"c": "dark-blue"})"), "c"), Colour::darkBlue);
    // Matching is exact and case-sensitive, so the enumerator's own name and "Red" are both
    // refused.
    EXPECT_THROW((void)field<Colour>(parseJSON(R"({"c": "darkBlue"})"), "c"), JSONError);
    EXPECT_THROW((void)field<Colour>(parseJSON(R"({"c": "Red"})"), "c"), JSONError);
    Json out = Json::object();
    put(out, "c", Colour::darkBlue);
    EXPECT_EQ(writeJSON(out), R"({"c":"dark-blue"})");
    EXPECT_EQ(fromRawValue<Colour>("red"), Colour::red);
    EXPECT_EQ(allCases<Colour>().size(), 2u);
}

TEST(JSONCoding, ErrorsNameThePath)
{
    const Json document = parseJSON(R"({"items": [{"n": 1}, {"n": "x"}]})");
    try {
        (void)field<std::vector<std::map<std::string, int>>>(document, "items");
        FAIL();
    } catch (const JSONError& error) {
        // The path joins member names with dots and marks array positions as [index].
        EXPECT_STREQ(error.what(), "items[1].n: expected integer, found string");
    }
}

TEST(JSONCoding, WritingOmitsAbsentEscapesSlashAndRefusesNonFinite)
{
    Json out = Json::object();
    put(out, "absent", std::optional<std::string> {});
    put(out, "path", std::string("a/b"));
    put(out, "z", 1);
    put(out, "a", std::string("\xC3\xB1"));
    // Keys come out sorted ("a", "path", "z"), the absent optional leaves no key, "/" becomes
    // "\/", and valid multibyte UTF-8 is written as raw bytes.
    EXPECT_EQ(writeJSON(out), "{\"a\":\"\xC3\xB1\",\"path\":\"a\\/b\",\"z\":1}");

    EXPECT_THROW(
        (void)JSONCoder<double>::encode(std::numeric_limits<double>::quiet_NaN()), JSONError);
    Json raw = Json::object();
    // An infinity placed straight into the tree, bypassing the encoder, is still refused when
    // written.
    raw["x"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)writeJSON(raw), JSONError);
    Json invalid = Json::object();
    invalid["x"] = std::string("a\xFF");
    EXPECT_THROW((void)writeJSON(invalid), JSONError);
}

TEST(JSONCoding, DecodedTextIsNormalized)
{
    // A decomposed "e" plus a combining acute accent decodes to the single precomposed character.
    EXPECT_EQ(field<std::string>(parseJSON("{\"s\": \"e\\u0301\"}"), "s"), "\xC3\xA9");
}

TEST(JSONCoding, ParseErrorsDoNotQuoteTheDocument)
{
    try {
        (void)parseJSON(R"({"secret": "hunter2" )");
        FAIL();
    } catch (const JSONError& error) {
        // The message must not include any value from the unterminated document.
        EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos);
    }
    // Text after the first complete value is an error.
    EXPECT_THROW((void)parseJSON("{} x"), JSONError);
}

TEST(JSONCoding, DocumentsNestedPastTheLimitAreRefused)
{
    // Builds the given number of opening tokens, a 1, and the same number of closing tokens.
    const auto nested = [](std::size_t levels, std::string_view open, std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i)
            text += open;
        text += "1";
        for (std::size_t i = 0; i < levels; ++i)
            text += close;
        return text;
    };
    EXPECT_NO_THROW((void)parseJSON(nested(64, "[", "]")));
    // 64 levels parse and 65 are refused, so 64 is the default limit.
    EXPECT_THROW((void)parseJSON(nested(65, "[", "]")), JSONError);
    // 65,625 objects under one member: the document that once overflowed the stack.
    const std::string deep = "{\"appearance\":" + nested(65'625, "{\"a\":", "}") + "}";
    EXPECT_THROW((void)parseJSON(deep), JSONError);
    // The maxNesting argument replaces the default: three objects exceed a limit of 2.
    EXPECT_THROW((void)parseJSON(nested(3, "{\"a\":", "}"), /*maxNesting=*/2), JSONError);

    // Brackets inside strings, escaped quotes included, are text and do not nest.
    const std::string quoted = "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{')
        + "\\\\\", {\"k\\\"[\": [1]}]";
    // Only the outer array, the object and the inner [1] count, giving depth 3. The brackets
    // inside the strings do not count.
    EXPECT_FALSE(nestsDeeperThan(quoted, 3));
    EXPECT_TRUE(nestsDeeperThan(quoted, 2));
    EXPECT_NO_THROW((void)parseJSON(quoted, 3));
    // Closing brackets of sibling values give their depth back.
    EXPECT_FALSE(nestsDeeperThan("[[1],[2],[[3]],{\"a\":{}}]", 3));
}
