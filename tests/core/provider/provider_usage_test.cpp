#include "core/provider/provider_usage.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_usage.h"
#include "tests/support/provider_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace norvail {
namespace {

enum class Edit { keep, remove, set };

// One change to a fixture body, then the counts expected from it.
struct UsageCase {
    std::string_view name;
    std::string_view fixture;
    std::optional<std::string_view> model;
    Edit edit;
    std::string_view pointer; // JSON pointer of the member changed
    std::string_view value; // JSON text of the new value (Edit::set)
    std::optional<TokenCounts> expected;
};

using test::haiku;
constexpr std::string_view otherClaude = "claude-sonnet-5";

constexpr TokenCounts counts(std::int64_t input, std::int64_t output)
{
    return TokenCounts { .input = input, .output = output };
}

std::string editedBody(const UsageCase& c)
{
    Json body = parseJSON(test::providerFixture(c.fixture));
    if (c.edit == Edit::keep)
        return writeJSON(body);
    const Json::json_pointer pointer { std::string(c.pointer) };
    if (c.edit == Edit::set)
        body[pointer] = parseJSON(c.value);
    else
        body[pointer.parent_pointer()].erase(pointer.back());
    return writeJSON(body);
}

void checkCases(AIProvider provider, std::initializer_list<UsageCase> cases)
{
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = ProviderRequest::usage(editedBody(c), provider, c.model);
        EXPECT_EQ(read, c.expected);
    }
}

constexpr std::string_view geminiSuccess = "gemini/response-success.json"; // 19 + (101 + 198)

TEST(ProviderUsage, GeminiCounts)
{
    checkCases(AIProvider::gemini,
        {
            { "success adds thoughts to output", geminiSuccess, {}, Edit::keep, "", "",
                counts(19, 299) },
            { "cut at the limit", "gemini/response-max-tokens.json", {}, Edit::keep, "", "",
                counts(19, 45) },
            // Gemini leaves zero counts out: a blocked or thought-only answer is still priced.
            { "thoughts only, no candidates count", "gemini/response-max-tokens-thoughts-only.json",
                {}, Edit::keep, "", "", counts(19, 512) },
            { "finish safety without output counts", "gemini/response-finish-safety.json", {},
                Edit::keep, "", "", counts(14, 0) },
            { "prompt blocked", "gemini/response-prompt-blocked.json", {}, Edit::keep, "", "",
                counts(12, 0) },
            { "thoughts absent", geminiSuccess, {}, Edit::remove,
                "/usageMetadata/thoughtsTokenCount", "", counts(19, 101) },
            { "prompt absent", geminiSuccess, {}, Edit::remove, "/usageMetadata/promptTokenCount",
                "", counts(0, 299) },
            { "thoughts null", geminiSuccess, {}, Edit::set, "/usageMetadata/thoughtsTokenCount",
                "null", std::nullopt },
            { "prompt null", geminiSuccess, {}, Edit::set, "/usageMetadata/promptTokenCount",
                "null", std::nullopt },
            { "prompt as text", geminiSuccess, {}, Edit::set, "/usageMetadata/promptTokenCount",
                "\"19\"", std::nullopt },
            { "prompt as Boolean", geminiSuccess, {}, Edit::set, "/usageMetadata/promptTokenCount",
                "true", std::nullopt },
            { "fractional candidates", geminiSuccess, {}, Edit::set,
                "/usageMetadata/candidatesTokenCount", "101.5", std::nullopt },
            { "whole number written with a fraction", geminiSuccess, {}, Edit::set,
                "/usageMetadata/candidatesTokenCount", "101.0", counts(19, 299) },
            { "negative thoughts", geminiSuccess, {}, Edit::set,
                "/usageMetadata/thoughtsTokenCount", "-1", std::nullopt },
            { "prompt at the limit", geminiSuccess, {}, Edit::set,
                "/usageMetadata/promptTokenCount", "1048576", counts(1'048'576, 299) },
            { "prompt past the limit", geminiSuccess, {}, Edit::set,
                "/usageMetadata/promptTokenCount", "1048577", std::nullopt },
            { "output sum at the limit", geminiSuccess, {}, Edit::set,
                "/usageMetadata/candidatesTokenCount", "1048378", counts(19, 1'048'576) },
            { "output sum past the limit", geminiSuccess, {}, Edit::set,
                "/usageMetadata/candidatesTokenCount", "1048379", std::nullopt },
            { "huge candidates count", geminiSuccess, {}, Edit::set,
                "/usageMetadata/candidatesTokenCount", "9223372036854775807", std::nullopt },
            { "no usage metadata", geminiSuccess, {}, Edit::remove, "/usageMetadata", "",
                std::nullopt },
            { "usage metadata not an object", geminiSuccess, {}, Edit::set, "/usageMetadata",
                "[19]", std::nullopt },
        });
    EXPECT_EQ(CoachRequest::usage("not json"), std::nullopt);
    EXPECT_EQ(CoachRequest::usage(R"({"usageMetadata":{}})"), counts(0, 0));
}

constexpr std::string_view claudeSuccess = "anthropic/response-success.json"; // 201, 96

TEST(ProviderUsage, AnthropicDefaultModelCounts)
{
    checkCases(AIProvider::anthropic,
        {
            { "success with zero cache and thinking", claudeSuccess, haiku, Edit::keep, "", "",
                counts(201, 96) },
            { "minimal usage", "anthropic/response-success-minimal.json", haiku, Edit::keep, "", "",
                counts(100, 50) },
            { "cut at the limit", "anthropic/response-max-tokens.json", haiku, Edit::keep, "", "",
                counts(201, 10) },
            { "refusal", "anthropic/response-refusal.json", haiku, Edit::keep, "", "",
                counts(25, 3) },
            { "context window exceeded is priced higher",
                "anthropic/response-context-window-exceeded.json", haiku, Edit::keep, "", "",
                std::nullopt },
            { "input at the price bound", claudeSuccess, haiku, Edit::set, "/usage/input_tokens",
                "100000", counts(100'000, 96) },
            { "input past the price bound", claudeSuccess, haiku, Edit::set, "/usage/input_tokens",
                "100001", std::nullopt },
            { "service tier null is dropped", claudeSuccess, haiku, Edit::set,
                "/usage/service_tier", "null", counts(201, 96) },
            { "iterations null is dropped", claudeSuccess, haiku, Edit::set, "/usage/iterations",
                "null", counts(201, 96) },
            { "unknown cache creation member", claudeSuccess, haiku, Edit::set,
                "/usage/cache_creation/ephemeral_2h_input_tokens", "0", std::nullopt },
            { "cache read tokens", claudeSuccess, haiku, Edit::set,
                "/usage/cache_read_input_tokens", "3", std::nullopt },
        });
}

TEST(ProviderUsage, AnthropicCounts)
{
    checkCases(AIProvider::anthropic,
        {
            { "success", claudeSuccess, otherClaude, Edit::keep, "", "", counts(201, 96) },
            { "no model named", claudeSuccess, std::nullopt, Edit::keep, "", "", counts(201, 96) },
            { "large input of another model", "anthropic/response-context-window-exceeded.json",
                otherClaude, Edit::keep, "", "", counts(199'990, 10) },
            { "service tier null", claudeSuccess, otherClaude, Edit::set, "/usage/service_tier",
                "null", std::nullopt },
            { "priority tier", claudeSuccess, otherClaude, Edit::set, "/usage/service_tier",
                "\"priority\"", std::nullopt },
            { "fast speed", claudeSuccess, otherClaude, Edit::set, "/usage/speed", "\"fast\"",
                std::nullopt },
            { "standard speed", claudeSuccess, otherClaude, Edit::set, "/usage/speed",
                "\"standard\"", counts(201, 96) },
            { "regional inference", claudeSuccess, otherClaude, Edit::set, "/usage/inference_geo",
                "\"us\"", std::nullopt },
            { "cache read zero", claudeSuccess, otherClaude, Edit::set,
                "/usage/cache_read_input_tokens", "0", counts(201, 96) },
            { "cache read tokens", claudeSuccess, otherClaude, Edit::set,
                "/usage/cache_read_input_tokens", "3", std::nullopt },
            { "cache written", claudeSuccess, otherClaude, Edit::set,
                "/usage/cache_creation_input_tokens", "1", std::nullopt },
            { "cache written as text", claudeSuccess, otherClaude, Edit::set,
                "/usage/cache_creation_input_tokens", "\"0\"", std::nullopt },
            { "cache creation object with tokens", claudeSuccess, otherClaude, Edit::set,
                "/usage/cache_creation/ephemeral_1h_input_tokens", "2", std::nullopt },
            { "server tool unused", claudeSuccess, otherClaude, Edit::set, "/usage/server_tool_use",
                R"({"web_search_requests":0})", counts(201, 96) },
            { "server tool used", claudeSuccess, otherClaude, Edit::set, "/usage/server_tool_use",
                R"({"web_search_requests":1})", std::nullopt },
            { "server tool not an object", claudeSuccess, otherClaude, Edit::set,
                "/usage/server_tool_use", "0", std::nullopt },
            { "empty iterations", claudeSuccess, otherClaude, Edit::set, "/usage/iterations", "[]",
                counts(201, 96) },
            { "iterations", claudeSuccess, otherClaude, Edit::set, "/usage/iterations", "[{}]",
                std::nullopt },
            { "thinking above output", claudeSuccess, otherClaude, Edit::set,
                "/usage/output_tokens_details/thinking_tokens", "97", std::nullopt },
            { "thinking equal to output", claudeSuccess, otherClaude, Edit::set,
                "/usage/output_tokens_details/thinking_tokens", "96", counts(201, 96) },
            { "unknown output detail", claudeSuccess, otherClaude, Edit::set,
                "/usage/output_tokens_details/audio_tokens", "0", std::nullopt },
            { "unknown usage member", claudeSuccess, otherClaude, Edit::set, "/usage/cache_hits",
                "0", std::nullopt },
            { "input past every bound", claudeSuccess, otherClaude, Edit::set,
                "/usage/input_tokens", "1048577", std::nullopt },
            { "negative input", claudeSuccess, otherClaude, Edit::set, "/usage/input_tokens", "-1",
                std::nullopt },
            { "input as text", claudeSuccess, otherClaude, Edit::set, "/usage/input_tokens",
                "\"201\"", std::nullopt },
            { "fractional output", claudeSuccess, otherClaude, Edit::set, "/usage/output_tokens",
                "96.5", std::nullopt },
            { "output absent", claudeSuccess, otherClaude, Edit::remove, "/usage/output_tokens", "",
                std::nullopt },
            { "no usage", claudeSuccess, otherClaude, Edit::remove, "/usage", "", std::nullopt },
        });
}

constexpr std::string_view openAISuccess = "openai/response-success.json"; // 81, 154, total 235

TEST(ProviderUsage, OpenAICounts)
{
    checkCases(AIProvider::openAI,
        {
            { "success", openAISuccess, "gpt-6-luna", Edit::keep, "", "", counts(81, 154) },
            { "cut at the limit", "openai/response-incomplete-max-output-tokens.json", {},
                Edit::keep, "", "", counts(81, 16) },
            { "content filter", "openai/response-incomplete-content-filter.json", {}, Edit::keep,
                "", "", counts(81, 4) },
            { "refusal", "openai/response-refusal.json", {}, Edit::keep, "", "", counts(81, 11) },
            { "no service tier", openAISuccess, {}, Edit::remove, "/service_tier", "",
                std::nullopt },
            { "flex tier", openAISuccess, {}, Edit::set, "/service_tier", "\"flex\"",
                std::nullopt },
            { "total one more", openAISuccess, {}, Edit::set, "/usage/total_tokens", "236",
                std::nullopt },
            { "total absent", openAISuccess, {}, Edit::remove, "/usage/total_tokens", "",
                counts(81, 154) },
            { "total as text", openAISuccess, {}, Edit::set, "/usage/total_tokens", "\"235\"",
                std::nullopt },
            { "every input cached", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details/cached_tokens", "81", counts(81, 154) },
            { "more cached than input", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details/cached_tokens", "82", std::nullopt },
            { "cache written", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details/cache_write_tokens", "1", std::nullopt },
            { "cache write details zero", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details/cache_write_tokens_details", R"({"ephemeral_5m":0})",
                counts(81, 154) },
            { "cache write details used", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details/cache_write_tokens_details", R"({"ephemeral_5m":4})",
                std::nullopt },
            { "unknown input detail", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details/audio_tokens", "0", std::nullopt },
            { "input details not an object", openAISuccess, {}, Edit::set,
                "/usage/input_tokens_details", "0", std::nullopt },
            { "reasoning above output", openAISuccess, {}, Edit::set,
                "/usage/output_tokens_details/reasoning_tokens", "155", std::nullopt },
            { "fractional reasoning", openAISuccess, {}, Edit::set,
                "/usage/output_tokens_details/reasoning_tokens", "12.5", std::nullopt },
            { "unknown usage member", openAISuccess, {}, Edit::set, "/usage/prompt_tokens", "81",
                std::nullopt },
            { "total no longer adds up", openAISuccess, {}, Edit::set, "/usage/input_tokens",
                "1048576", std::nullopt },
            { "input past the limit", openAISuccess, {}, Edit::set, "/usage/input_tokens",
                "1048577", std::nullopt },
        });
}

TEST(ProviderUsage, OpenAIInputAtTheLimitWithAMatchingTotal)
{
    const std::string body
        = R"({"service_tier":"default","usage":{"input_tokens":1048576,"output_tokens":1048576,
        "total_tokens":2097152}})";
    EXPECT_EQ(ProviderRequest::usage(body, AIProvider::openAI, std::nullopt),
        counts(1'048'576, 1'048'576));
}

TEST(ProviderUsage, LargeOpenAIAndAnthropicBodiesAreNotRead)
{
    const std::string head
        = R"({"service_tier":"default","usage":{"input_tokens":1,"output_tokens":2},"pad":")";
    std::string body = head + std::string(262'143 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), 262'143u);
    EXPECT_EQ(ProviderRequest::usage(body, AIProvider::openAI, std::nullopt), counts(1, 2));
    body.insert(head.size(), "x");
    EXPECT_EQ(ProviderRequest::usage(body, AIProvider::openAI, std::nullopt), std::nullopt);
    EXPECT_EQ(ProviderRequest::usage(body, AIProvider::anthropic, std::nullopt), std::nullopt);
}

} // namespace
} // namespace norvail
