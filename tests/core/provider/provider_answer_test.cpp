/*
 * Tests ProviderRequest::answerText and completedOutputText, which read a raw answer body from the
 * Anthropic, OpenAI or Gemini API and return the model's text or throw. Each provider has a table
 * of AnswerCase rows, built from recorded fixtures or from small bodies assembled by helpers. One
 * test runs every row and compares either the returned text or the thrown error's kind. Anthropic
 * and OpenAI failures are ProviderError kinds, while Gemini failures keep their GeminiError kinds.
 * Separate tests pin answerText's size limit, exclusive for every provider, and show that
 * completedOutputText keeps the completion and tier checks but skips the pricing check.
 */
#include "core/provider/provider_answer.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/provider_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace norvail {
namespace {

using PKind = ProviderError::Kind;
using GKind = GeminiError::Kind;
using Outcome = std::variant<std::string, PKind, GKind>;

using test::haiku;
constexpr std::string_view luna = "gpt-6-luna";
// The text that both Anthropic success fixtures must yield.
const std::string extracted
    = R"({"name":"John Smith","email":"john@example.com","plan_interest":"Enterprise","demo_requested":true})";

struct AnswerCase {
    std::string name;
    AIProvider provider;
    // Gemini rows pass nullopt. Anthropic rows pass haiku, which row names call the default model,
    // or another id to show which checks depend on the model.
    std::optional<std::string_view> model;
    std::string body;
    // Holds either the exact text to expect or the error kind that must be thrown.
    Outcome expected;
};

// Dispatches on the alternative that expected holds. A string means read() must return that text,
// and a PKind means it must throw ProviderError of that kind. Otherwise it must throw GeminiError
// of the GKind.
void expectOutcome(const Outcome& expected, auto&& read)
{
    if (const auto* text = std::get_if<std::string>(&expected)) {
        EXPECT_EQ(read(), *text);
    } else if (const auto* kind = std::get_if<PKind>(&expected)) {
        test::expectErrorKind<ProviderError>(read, *kind);
    } else {
        test::expectErrorKind<GeminiError>(read, std::get<GKind>(expected));
    }
}

// A body of exactly `size` bytes: the JSON object after leading white space.
std::string paddedTo(const std::string& body, std::size_t size)
{
    EXPECT_LE(body.size(), size);
    // Leading spaces are JSON whitespace, so the padded body parses to the same object and only
    // its byte length changes.
    return std::string(size - body.size(), ' ') + body;
}

std::string anthropicAnswer(std::string_view stopReason, std::string_view content,
    std::string_view usage, std::string_view extra = "")
{
    // A minimal assistant message. extra is spliced in raw after usage and must begin with a comma
    // to keep the object valid.
    return "{\"type\":\"message\",\"role\":\"assistant\",\"content\":" + std::string(content)
        + ",\"stop_reason\":\"" + std::string(stopReason) + "\",\"usage\":" + std::string(usage)
        + std::string(extra) + "}";
}

constexpr std::string_view plainUsage = R"({"input_tokens":10,"output_tokens":5})";
// A single text block whose text is the JSON {"a":1}. Rows that vary the stop reason or usage
// reuse it, so only one thing changes per row.
constexpr std::string_view oneText = R"([{"type":"text","text":"{\"a\":1}"}])";

std::string openAIAnswer(
    std::string_view status, std::string_view output, std::string_view extra = "")
{
    // The response has null error and incomplete_details and the default tier. extra is appended
    // raw after output and must begin with a comma.
    return "{\"object\":\"response\",\"status\":\"" + std::string(status)
        + "\",\"service_tier\":\"default\",\"error\":null,\"incomplete_details\":null,\"output\":"
        + std::string(output) + std::string(extra) + "}";
}

// A completed assistant message whose single output_text part carries {"a":1}.
constexpr std::string_view completedMessage
    = R"({"type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"{\"a\":1}"}]})";

// With haiku a null service_tier is accepted, but with another model it gives unsupportedTier,
// while an absent tier passes for either. A priority tier or fast speed gives unsupportedTier.
// Only haiku is price-checked: 100,001 input tokens or any cached-input tokens give
// unsupportedPricing, while another model passes the same usage.
std::vector<AnswerCase> anthropicCases()
{
    // Among these rows only end_turn yields text. pause_turn, stop_sequence, tool_use and the
    // output-limit and context-window fixtures read as incomplete, and an unknown or non-string
    // reason as unknownCompletion. Thinking blocks are skipped and text blocks concatenated. A
    // refusal block or refusal stop_details gives refusal, and other stop_details give
    // unknownCompletion. Tool-use blocks, empty or non-string text, a user role, an error object
    // and unparseable bodies are invalidResponse, while a null stop_details or null error is read
    // as absent.
    return {
        { "success fixture", AIProvider::anthropic, haiku,
            test::providerFixture("anthropic/response-success.json"), extracted },
        { "minimal success fixture", AIProvider::anthropic, haiku,
            test::providerFixture("anthropic/response-success-minimal.json"), extracted },
        { "cut at the output limit", AIProvider::anthropic, haiku,
            test::providerFixture("anthropic/response-max-tokens.json"), PKind::incomplete },
        { "context window exceeded", AIProvider::anthropic, std::string_view("claude-other"),
            test::providerFixture("anthropic/response-context-window-exceeded.json"),
            PKind::incomplete },
        { "refusal with details", AIProvider::anthropic, haiku,
            test::providerFixture("anthropic/response-refusal.json"), PKind::refusal },
        { "refusal without details", AIProvider::anthropic, haiku,
            test::providerFixture("anthropic/response-refusal-no-details.json"), PKind::refusal },
        { "thinking then two texts are joined", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn",
                R"([{"type":"thinking","thinking":"t","signature":"s"},{"type":"text","text":"{\"a\":"},{"type":"text","text":"1}"}])",
                plainUsage),
            std::string(R"({"a":1})") },
        { "redacted thinking is skipped", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn",
                R"([{"type":"redacted_thinking","data":"x"},{"type":"text","text":"ok"}])",
                plainUsage),
            std::string("ok") },
        { "end turn with stop details of a refusal", AIProvider::anthropic, haiku,
            anthropicAnswer(
                "end_turn", oneText, plainUsage, R"(,"stop_details":{"type":"refusal"})"),
            PKind::refusal },
        { "other stop details", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", oneText, plainUsage, R"(,"stop_details":{"type":"other"})"),
            PKind::unknownCompletion },
        { "null stop details", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", oneText, plainUsage, R"(,"stop_details":null)"),
            std::string(R"({"a":1})") },
        { "empty content", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", "[]", plainUsage), PKind::invalidResponse },
        { "only an empty text", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", R"([{"type":"text","text":""}])", plainUsage),
            PKind::invalidResponse },
        { "refusal block", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", R"([{"type":"refusal"}])", plainUsage), PKind::refusal },
        { "tool use block", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", R"([{"type":"tool_use","id":"x"}])", plainUsage),
            PKind::invalidResponse },
        { "text block without text", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", R"([{"type":"text","text":3}])", plainUsage),
            PKind::invalidResponse },
        { "pause turn", AIProvider::anthropic, haiku,
            anthropicAnswer("pause_turn", oneText, plainUsage), PKind::incomplete },
        { "stop sequence", AIProvider::anthropic, haiku,
            anthropicAnswer("stop_sequence", oneText, plainUsage), PKind::incomplete },
        { "tool use stop", AIProvider::anthropic, haiku,
            anthropicAnswer("tool_use", oneText, plainUsage), PKind::incomplete },
        { "unknown stop reason", AIProvider::anthropic, haiku,
            anthropicAnswer("daydream", oneText, plainUsage), PKind::unknownCompletion },
        { "stop reason not text", AIProvider::anthropic, haiku,
            R"({"type":"message","role":"assistant","content":[],"stop_reason":3,"usage":{"input_tokens":1,"output_tokens":1}})",
            PKind::unknownCompletion },
        { "wrong role", AIProvider::anthropic, haiku,
            R"({"type":"message","role":"user","content":[{"type":"text","text":"x"}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})",
            PKind::invalidResponse },
        { "null error is read", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", oneText, plainUsage, R"(,"error":null)"),
            std::string(R"({"a":1})") },
        { "error object", AIProvider::anthropic, haiku,
            anthropicAnswer(
                "end_turn", oneText, plainUsage, R"(,"error":{"type":"overloaded_error"})"),
            PKind::invalidResponse },
        { "null tier for the default model", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", oneText,
                R"({"input_tokens":10,"output_tokens":5,"service_tier":null})"),
            std::string(R"({"a":1})") },
        { "null tier for another model", AIProvider::anthropic, std::string_view("claude-other"),
            anthropicAnswer("end_turn", oneText,
                R"({"input_tokens":10,"output_tokens":5,"service_tier":null})"),
            PKind::unsupportedTier },
        { "priority tier", AIProvider::anthropic, std::string_view("claude-other"),
            anthropicAnswer("end_turn", oneText,
                R"({"input_tokens":10,"output_tokens":5,"service_tier":"priority"})"),
            PKind::unsupportedTier },
        { "fast speed", AIProvider::anthropic, haiku,
            anthropicAnswer(
                "end_turn", oneText, R"({"input_tokens":10,"output_tokens":5,"speed":"fast"})"),
            PKind::unsupportedTier },
        { "default model over the priced input", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", oneText, R"({"input_tokens":100001,"output_tokens":5})"),
            PKind::unsupportedPricing },
        { "default model with cached input", AIProvider::anthropic, haiku,
            anthropicAnswer("end_turn", oneText,
                R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":3})"),
            PKind::unsupportedPricing },
        { "other model has no pricing check", AIProvider::anthropic,
            std::string_view("claude-other"),
            anthropicAnswer("end_turn", oneText, R"({"input_tokens":100001,"output_tokens":5})"),
            std::string(R"({"a":1})") },
        { "not JSON", AIProvider::anthropic, haiku, "{\"type\":", PKind::invalidResponse },
        { "an array", AIProvider::anthropic, haiku, "[]", PKind::invalidResponse },
    };
}

// In these rows only status completed with one completed assistant message yields text. failed and
// queued read as incomplete, as do the output-limit and content-filter fixtures, and an unknown or
// missing status is unknownCompletion.
std::vector<AnswerCase> openAICases()
{
    // A reasoning item adds no text, but one still in progress makes the whole answer incomplete.
    // Inside a completed answer, two messages, no output, a message in progress, a function_call
    // item, set incomplete_details or a non-null error are invalidResponse. A refusal part is
    // refusal, and a priority tier is unsupportedTier while an absent tier is accepted.
    return {
        { "success fixture", AIProvider::openAI, luna,
            test::providerFixture("openai/response-success.json"),
            std::string(
                R"({"name":"Science Fair","date":"Friday","participants":["Alice","Bob"]})") },
        { "cut at the output limit", AIProvider::openAI, luna,
            test::providerFixture("openai/response-incomplete-max-output-tokens.json"),
            PKind::incomplete },
        { "content filter", AIProvider::openAI, luna,
            test::providerFixture("openai/response-incomplete-content-filter.json"),
            PKind::incomplete },
        { "refusal fixture", AIProvider::openAI, luna,
            test::providerFixture("openai/response-refusal.json"), PKind::refusal },
        { "reasoning still in progress", AIProvider::openAI, luna,
            openAIAnswer("completed",
                "[{\"type\":\"reasoning\",\"status\":\"in_progress\"},"
                    + std::string(completedMessage) + "]"),
            PKind::incomplete },
        { "completed reasoning contributes nothing", AIProvider::openAI, luna,
            openAIAnswer("completed",
                "[{\"type\":\"reasoning\",\"status\":\"completed\",\"summary\":[]},"
                    + std::string(completedMessage) + "]"),
            std::string(R"({"a":1})") },
        { "two messages", AIProvider::openAI, luna,
            openAIAnswer("completed",
                "[" + std::string(completedMessage) + "," + std::string(completedMessage) + "]"),
            PKind::invalidResponse },
        { "failed", AIProvider::openAI, luna, openAIAnswer("failed", "[]"), PKind::incomplete },
        { "queued", AIProvider::openAI, luna, openAIAnswer("queued", "[]"), PKind::incomplete },
        { "unknown status", AIProvider::openAI, luna, openAIAnswer("paused", "[]"),
            PKind::unknownCompletion },
        { "no status", AIProvider::openAI, luna, R"({"object":"response","output":[]})",
            PKind::unknownCompletion },
        { "empty object", AIProvider::openAI, luna, "{}", PKind::unknownCompletion },
        { "no output", AIProvider::openAI, luna, openAIAnswer("completed", "[]"),
            PKind::invalidResponse },
        { "incomplete details on a completed answer", AIProvider::openAI, luna,
            R"({"object":"response","status":"completed","service_tier":"default","incomplete_details":{"reason":"x"},"output":[)"
                + std::string(completedMessage) + "]}",
            PKind::invalidResponse },
        { "message still in progress", AIProvider::openAI, luna,
            openAIAnswer("completed",
                R"([{"type":"message","role":"assistant","status":"in_progress","content":[{"type":"output_text","text":"x"}]}])"),
            PKind::invalidResponse },
        { "refusal part", AIProvider::openAI, luna,
            openAIAnswer("completed",
                R"([{"type":"message","role":"assistant","status":"completed","content":[{"type":"refusal","refusal":"no"}]}])"),
            PKind::refusal },
        { "function call item", AIProvider::openAI, luna,
            openAIAnswer("completed", R"([{"type":"function_call"}])"), PKind::invalidResponse },
        { "priority tier", AIProvider::openAI, luna,
            R"({"object":"response","status":"completed","service_tier":"priority","output":[)"
                + std::string(completedMessage) + "]}",
            PKind::unsupportedTier },
        { "no tier is read", AIProvider::openAI, luna,
            R"({"object":"response","status":"completed","output":[)"
                + std::string(completedMessage) + "]}",
            std::string(R"({"a":1})") },
        { "error object", AIProvider::openAI, luna,
            R"({"object":"response","status":"completed","error":{"code":"x"},"output":[)"
                + std::string(completedMessage) + "]}",
            PKind::invalidResponse },
    };
}

std::vector<AnswerCase> geminiCases()
{
    const std::string model = "gemini-3.8-flash";
    // Gemini rows pass no model and expect GeminiError kinds unchanged, even for a body that is
    // not JSON.
    return {
        { "success fixture", AIProvider::gemini, std::nullopt,
            test::providerFixture("gemini/response-success.json"),
            std::string(
                R"([{"recipeName": "Chocolate Chip Cookies", "ingredients": ["1 cup (2 sticks) unsalted butter, softened", "3/4 cup granulated sugar", "2 large eggs", "2 1/4 cups all-purpose flour", "2 cups chocolate chips"]}, {"recipeName": "Peanut Butter Cookies", "ingredients": ["1 cup peanut butter", "1 cup granulated sugar", "1 large egg"]}])") },
        { "cut at the output limit", AIProvider::gemini, std::nullopt,
            test::providerFixture("gemini/response-max-tokens.json"), GKind::outputLimitReached },
        { "cut while thinking", AIProvider::gemini, std::nullopt,
            test::providerFixture("gemini/response-max-tokens-thoughts-only.json"),
            GKind::outputLimitReached },
        { "blocked answer", AIProvider::gemini, std::nullopt,
            test::providerFixture("gemini/response-finish-safety.json"), GKind::responseBlocked },
        { "blocked prompt", AIProvider::gemini, std::nullopt,
            test::providerFixture("gemini/response-prompt-blocked.json"), GKind::promptBlocked },
        { "not JSON", AIProvider::gemini, std::nullopt, "nope", GKind::invalidResponse },
    };
}

TEST(ProviderAnswer, ReadsOrRefusesEachAnswer)
{
    for (const auto& cases : { anthropicCases(), openAICases(), geminiCases() }) {
        for (const AnswerCase& c : cases) {
            // Failures are labelled with the provider's raw value and the row name, because row
            // names such as "success fixture" repeat across tables.
            SCOPED_TRACE(std::string(rawValue(c.provider)) + ": " + c.name);
            expectOutcome(c.expected,
                [&] { return ProviderRequest::answerText(c.body, c.provider, c.model); });
        }
    }
}

TEST(ProviderAnswer, SizeLimitIsExclusiveForEveryProvider)
{
    const std::string anthropic = test::providerFixture("anthropic/response-success.json");
    const std::string openAI = test::providerFixture("openai/response-success.json");
    const std::string gemini = test::providerFixture("gemini/response-success.json");
    // answerText reads 262,143 bytes but refuses 262,144 for every provider; Gemini's refusal
    // still comes out as a GeminiError.
    EXPECT_EQ(
        ProviderRequest::answerText(paddedTo(anthropic, 262'143), AIProvider::anthropic, haiku),
        extracted);
    test::expectErrorKind<ProviderError>(
        [&] {
            return ProviderRequest::answerText(
                paddedTo(anthropic, 262'144), AIProvider::anthropic, haiku);
        },
        PKind::invalidResponse);
    test::expectErrorKind<ProviderError>(
        [&] {
            return ProviderRequest::answerText(paddedTo(openAI, 262'144), AIProvider::openAI, luna);
        },
        PKind::invalidResponse);
    EXPECT_FALSE(
        ProviderRequest::answerText(paddedTo(gemini, 262'143), AIProvider::gemini, std::nullopt)
            .empty());
    test::expectErrorKind<GeminiError>(
        [&] {
            return ProviderRequest::answerText(
                paddedTo(gemini, 262'144), AIProvider::gemini, std::nullopt);
        },
        GKind::invalidResponse);
}

// completedOutputText still enforces completion and tier but not pricing.
TEST(ProviderAnswer, CompletedOutputTextSkipsOnlyThePricingCheck)
{
    const std::string overPriced
        = anthropicAnswer("end_turn", oneText, R"({"input_tokens":100001,"output_tokens":5})");
    // 100,001 input tokens with haiku is read here, though answerText refuses the same body as
    // unsupportedPricing.
    EXPECT_EQ(ProviderRequest::completedOutputText(overPriced, AIProvider::anthropic, haiku),
        R"({"a":1})");
    test::expectErrorKind<ProviderError>(
        [&] {
            return ProviderRequest::completedOutputText(
                test::providerFixture("anthropic/response-max-tokens.json"), AIProvider::anthropic,
                haiku);
        },
        PKind::incomplete);
    // A batch tier is refused here as well, so the tier check does not depend on pricing.
    test::expectErrorKind<ProviderError>(
        [&] {
            return ProviderRequest::completedOutputText(
                anthropicAnswer("end_turn", oneText,
                    R"({"input_tokens":1,"output_tokens":1,"service_tier":"batch"})"),
                AIProvider::anthropic, haiku);
        },
        PKind::unsupportedTier);
    // The Gemini reader's own bound admits exactly 262,144 bytes.
    const std::string gemini
        = paddedTo(test::providerFixture("gemini/response-success.json"), 262'144);
    EXPECT_TRUE(ProviderRequest::completedOutputText(gemini, AIProvider::gemini, std::nullopt)
                    .starts_with("[{"));
}

} // namespace
} // namespace norvail
