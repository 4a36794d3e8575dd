/*
 * Tests GeminiResponse::jsonData, which reads a raw Gemini reply body and returns the candidate's
 * joined text only when the answer finished with STOP and is not prompt-blocked. Recorded fixtures
 * cover one success and the unfinished kinds. Inline bodies cover how parts are joined, a table of
 * refusal kinds for malformed or unfinished answers, and the inclusive size bound at maxBodyBytes.
 */
#include "core/provider/gemini_response.h"

#include "core/provider/gemini_error.h"
#include "tests/support/provider_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norvail {
namespace {

using Kind = GeminiError::Kind;

// Passes only if jsonData throws a GeminiError of the given kind; a normal return is recorded as a
// failure.
void expectRefused(std::string_view body, Kind kind)
{
    try {
        (void)GeminiResponse::jsonData(body);
        ADD_FAILURE() << "accepted; expected " << name(kind);
    } catch (const GeminiError& error) {
        EXPECT_EQ(error.kind(), kind) << "got " << error.what();
    }
}

TEST(GeminiResponse, ReadsTheTextOfAFinishedAnswer)
{
    const std::string text
        = GeminiResponse::jsonData(test::providerFixture("gemini/response-success.json"));
    EXPECT_TRUE(text.starts_with("[{\"recipeName\": \"Chocolate Chip Cookies\""));
    EXPECT_TRUE(text.ends_with("\"1 large egg\"]}]"));
}

TEST(GeminiResponse, RefusesEveryUnfinishedFixture)
{
    struct FixtureCase {
        std::string_view file;
        Kind kind;
    };
    // MAX_TOKENS is refused as outputLimitReached whether the answer holds text or only thoughts,
    // as the two max-tokens fixtures and the inline table row show.
    for (const FixtureCase& c :
        { FixtureCase { "gemini/response-max-tokens.json", Kind::outputLimitReached },
            FixtureCase {
                "gemini/response-max-tokens-thoughts-only.json", Kind::outputLimitReached },
            FixtureCase { "gemini/response-finish-safety.json", Kind::responseBlocked },
            FixtureCase { "gemini/response-prompt-blocked.json", Kind::promptBlocked } }) {
        SCOPED_TRACE(c.file);
        expectRefused(test::providerFixture(c.file), c.kind);
    }
}

TEST(GeminiResponse, JoinsTextPartsAndSkipsOthers)
{
    // The thought part has no text and is skipped; the two text parts are concatenated in order
    // into {"a":1}.
    EXPECT_EQ(GeminiResponse::jsonData(R"({"candidates":[{"finishReason":"STOP","content":{"parts":[
        {"text":"{\"a\":"},{"thought":true},{"text":"1}"}]}}]})"),
        "{\"a\":1}");
    // A block reason of BLOCK_REASON_UNSPECIFIED is not treated as a block, unlike the numeric
    // reason in the refusal table.
    EXPECT_EQ(
        GeminiResponse::jsonData(R"({"promptFeedback":{"blockReason":"BLOCK_REASON_UNSPECIFIED"},
        "candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"ok"}]}}]})"),
        "ok");
}

// One table row: a trace label, the body to read and the kind that jsonData must throw.
struct RefusalCase {
    std::string_view name;
    std::string_view body;
    Kind kind;
};

// Rows run from unparseable bodies and wrong shapes, through missing, numeric, unknown and
// lower-case finish reasons, to STOP without usable text and to the finish reasons mapped to
// outputLimitReached, responseBlocked and responseStopped.
constexpr RefusalCase refusalCases[] = {
    { "not JSON", "{\"candidates\":", Kind::invalidResponse },
    { "an array", "[]", Kind::invalidResponse },
    { "no candidates", "{}", Kind::invalidResponse },
    { "empty candidates", R"({"candidates":[]})", Kind::invalidResponse },
    { "candidate not an object", R"({"candidates":["STOP"]})", Kind::invalidResponse },
    { "empty candidate", R"({"candidates":[{}]})", Kind::missingFinishReason },
    { "no finish reason", R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}]})",
        Kind::missingFinishReason },
    { "numeric finish reason", R"({"candidates":[{"finishReason":3}]})",
        Kind::unknownFinishReason },
    { "unknown finish reason", R"({"candidates":[{"finishReason":"DONE"}]})",
        Kind::unknownFinishReason },
    { "finish reasons are case-sensitive", R"({"candidates":[{"finishReason":"stop"}]})",
        Kind::unknownFinishReason },
    { "only empty texts",
        R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":""},{"text":""}]}}]})",
        Kind::invalidResponse },
    { "stop without content", R"({"candidates":[{"finishReason":"STOP"}]})",
        Kind::invalidResponse },
    { "part not an object", R"({"candidates":[{"finishReason":"STOP","content":{"parts":["x"]}}]})",
        Kind::invalidResponse },
    { "max tokens with text",
        R"({"candidates":[{"finishReason":"MAX_TOKENS","content":{"parts":[{"text":"{}"}]}}]})",
        Kind::outputLimitReached },
    { "recitation", R"({"candidates":[{"finishReason":"RECITATION"}]})", Kind::responseBlocked },
    { "prohibited", R"({"candidates":[{"finishReason":"PROHIBITED_CONTENT"}]})",
        Kind::responseBlocked },
    { "language", R"({"candidates":[{"finishReason":"LANGUAGE"}]})", Kind::responseStopped },
    { "malformed function call", R"({"candidates":[{"finishReason":"MALFORMED_FUNCTION_CALL"}]})",
        Kind::responseStopped },
    { "non-string block reason counts as a block",
        R"({"promptFeedback":{"blockReason":1},"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"x"}]}}]})",
        Kind::promptBlocked },
};

TEST(GeminiResponse, RefusesUnreadableAndUnfinishedAnswers)
{
    for (const RefusalCase& c : refusalCases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.body, c.kind);
    }
}

TEST(GeminiResponse, ReadsBodiesUpTo262144Bytes)
{
    const std::string head
        = R"({"candidates":[{"finishReason":"STOP","content":{"parts":[{"text":"ok"}]}}],"pad":")";
    // Head plus filler plus the closing quote and brace (2 bytes) equals maxBodyBytes, which the
    // assert pins at 262,144.
    std::string body
        = head + std::string(GeminiResponse::maxBodyBytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), 262'144u);
    EXPECT_EQ(GeminiResponse::jsonData(body), "ok");
    // One byte inserted inside the pad string keeps the JSON valid but makes it 262,145 bytes.
    // That is refused, so the bound is inclusive at 262,144.
    body.insert(head.size(), "x");
    expectRefused(body, Kind::invalidResponse);
}

} // namespace
} // namespace norvail
