#include "core/provider/structured_request.h"

#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "tests/support/expect_error.h"
#include "tests/support/json_contract.h"
#include "tests/support/provider_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace norvail {
namespace {

const CoachContract contract {
    .instructions = "Be brief.",
    .context = R"({"sources":[]})",
    .schema = parseJSON(
        R"({"type": "OBJECT", "properties": {"a": {"type": "STRING"}}, "required": ["a"]})"),
};

std::vector<std::string> headerNames(const HTTPRequest& request)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers)
        names.push_back(name);
    return names;
}

using test::keysOf;

TEST(StructuredRequest, AnthropicMessagesRequest)
{
    const HTTPRequest request = ProviderRequest::structuredRequest(contract, "sk-ant-key",
        AIProvider::anthropic, "claude-haiku-5-5", std::nullopt, 4096, ReasoningProfile::live);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(request.timeout, 15);
    EXPECT_EQ(headerValue(request, "Authorization"), "Bearer sk-ant-key");
    EXPECT_EQ(headerValue(request, "anthropic-version"), "2026-10-21");
    EXPECT_EQ(headerValue(request, "Content-Type"), "application/json");
    EXPECT_EQ(headerNames(request).size(), 3U);
    const Json expected = parseJSON(R"({
        "model": "claude-haiku-5-5",
        "max_tokens": 4096,
        "service_tier": "standard_only",
        "system": "Be brief.",
        "messages": [{"role": "user", "content": "{\"sources\":[]}"}],
        "output_config": {
            "format": {"type": "json_schema", "schema": {"type": "object", "properties": {"a": {"type": "string"}},
                       "required": ["a"], "additionalProperties": false}},
            "effort": "medium"
        },
        "thinking": {"type": "adaptive"}
    })");
    EXPECT_EQ(parseJSON(request.body), expected);
    // The key travels only in its header.
    EXPECT_EQ(request.body.find("sk-ant-key"), std::string::npos);
    // Same members as the documented request.
    const Json documented = parseJSON(test::providerFixture("anthropic/request-structured.json"));
    EXPECT_EQ(keysOf(parseJSON(request.body)), keysOf(documented.at("body")));
    EXPECT_EQ(keysOf(parseJSON(request.body).at("output_config")),
        keysOf(documented.at("body").at("output_config")));
}

TEST(StructuredRequest, OpenAIResponsesRequest)
{
    const HTTPRequest request
        = ProviderRequest::structuredRequest(contract, "sk-openai-key", AIProvider::openAI,
            "gpt-6-luna", std::string_view("wrkspc_ignored"), 512, ReasoningProfile::pick);
    EXPECT_EQ(request.url, "https://api.openai.com/v1/responses");
    EXPECT_EQ(headerValue(request, "Authorization"), "Bearer sk-openai-key");
    EXPECT_EQ(headerValue(request, "anthropic-workspace-id"), std::nullopt);
    EXPECT_EQ(headerNames(request).size(), 2U);
    const Json expected = parseJSON(R"({
        "model": "gpt-6-luna",
        "store": false,
        "service_tier": "default",
        "max_output_tokens": 512,
        "instructions": "Be brief.",
        "input": [{"role": "user", "content": [{"type": "input_text", "text": "{\"sources\":[]}"}]}],
        "text": {"format": {"type": "json_schema", "name": "norvail_analysis", "strict": true,
                 "schema": {"type": "object", "properties": {"a": {"type": "string"}}, "required": ["a"],
                            "additionalProperties": false}}},
        "reasoning": {"mode": "standard", "effort": "none"}
    })");
    EXPECT_EQ(parseJSON(request.body), expected);
    const Json documented = parseJSON(test::providerFixture("openai/request-structured.json"));
    EXPECT_EQ(keysOf(parseJSON(request.body)), keysOf(documented.at("body")));
}

TEST(StructuredRequest, ReasoningFollowsProviderModelAndProfile)
{
    struct ProfileEffortCase {
        const char* name;
        AIProvider provider;
        const char* model;
        ReasoningProfile profile;
        std::optional<const char*> effort;
    };
    const ProfileEffortCase cases[] = {
        { "pick to the default Claude", AIProvider::anthropic, "claude-haiku-5-5",
            ReasoningProfile::pick, "low" },
        { "plan to the default Claude", AIProvider::anthropic, "claude-haiku-5-5",
            ReasoningProfile::plan, "medium" },
        { "pick to another Claude", AIProvider::anthropic, "claude-sonnet-9",
            ReasoningProfile::pick, std::nullopt },
        { "pick to the default OpenAI model", AIProvider::openAI, "gpt-6-luna",
            ReasoningProfile::pick, "none" },
        { "live to terra", AIProvider::openAI, "gpt-6.1-terra", ReasoningProfile::live,
            std::nullopt },
        { "plan to terra", AIProvider::openAI, "gpt-6.1-terra", ReasoningProfile::plan, "medium" },
    };
    for (const ProfileEffortCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Json body = parseJSON(ProviderRequest::structuredRequest(
            contract, "key", c.provider, c.model, std::nullopt, 100, c.profile)
                                        .body);
        if (c.provider == AIProvider::anthropic) {
            EXPECT_EQ(body.at("output_config").contains("effort"), c.effort.has_value());
            EXPECT_EQ(body.contains("thinking"), c.effort.has_value());
            if (c.effort) {
                EXPECT_EQ(body.at("output_config").at("effort"), *c.effort);
                EXPECT_EQ(body.at("thinking"), parseJSON(R"({"type":"adaptive"})"));
            }
        } else {
            EXPECT_EQ(body.contains("reasoning"), c.effort.has_value());
            if (c.effort) {
                EXPECT_EQ(body.at("reasoning"),
                    Json({ { "mode", "standard" }, { "effort", *c.effort } }));
            }
        }
    }
}

TEST(StructuredRequest, TimeOutIsTheProfiles)
{
    for (const auto& [profile, seconds] :
        { std::pair { ReasoningProfile::full, 15.0 }, std::pair { ReasoningProfile::pick, 15.0 },
            std::pair { ReasoningProfile::draft, 60.0 },
            std::pair { ReasoningProfile::prepare, 30.0 } }) {
        SCOPED_TRACE(std::string(rawValue(profile)));
        EXPECT_EQ(ProviderRequest::structuredRequest(
                      contract, "key", AIProvider::openAI, "m", std::nullopt, 1, profile)
                      .timeout,
            seconds);
    }
}

TEST(StructuredRequest, AnthropicWorkspaceIDIsCheckedAndSentWhole)
{
    const auto build = [](std::string_view workspace) {
        return ProviderRequest::structuredRequest(contract, "key", AIProvider::anthropic,
            "claude-x", workspace, 100, ReasoningProfile::live);
    };
    EXPECT_EQ(headerValue(build("wrkspc_01AbC9"), "anthropic-workspace-id"), "wrkspc_01AbC9");
    const std::vector<std::string> refused = { "wrkspc_", "wrkspc_a-b", "wrkspc_caf\xC3\xA9",
        "WRKSPC_abc", "abc", "wrkspc_" + std::string(122, 'a') };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad.substr(0, 20));
        test::expectErrorKind<ProviderError>(
            [&] { return build(bad); }, ProviderError::Kind::invalidWorkspace);
    }
    EXPECT_EQ(
        headerValue(build("wrkspc_" + std::string(121, 'a')), "anthropic-workspace-id")->size(),
        128U);
}

TEST(StructuredRequest, DefaultClaudeModelBodyCapIs90000Bytes)
{
    const auto build = [](std::size_t fillerBytes, const char* model) {
        CoachContract sized = contract;
        sized.instructions = std::string(fillerBytes, 'a');
        return ProviderRequest::structuredRequest(
            sized, "key", AIProvider::anthropic, model, std::nullopt, 100, ReasoningProfile::live);
    };
    const std::size_t overhead = build(0, "claude-haiku-5-5").body.size();
    EXPECT_EQ(build(90'000 - overhead, "claude-haiku-5-5").body.size(), 90'000U);
    test::expectErrorKind<GeminiError>([&] { return build(90'001 - overhead, "claude-haiku-5-5"); },
        GeminiError::Kind::contextTooLarge);
    // Other models, and OpenAI, have no cap here.
    EXPECT_GT(build(200'000, "claude-other").body.size(), 200'000U);
}

} // namespace
} // namespace norvail
