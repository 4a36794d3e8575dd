/*
 * Checks the provider and reasoning-profile tables. Raw values must match exactly and keep a fixed
 * case order, and each provider must have a display name, default model and https URLs.
 * reasoningEffort is looked up by provider, exact model ID and profile, or by provider and model
 * alone. Each profile has an output-token limit and a request timeout.
 */
#include "core/provider/ai_provider.h"

#include "core/json/json_coding.h"
#include "core/provider/reasoning_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace norvail {
namespace {

TEST(AIProvider, RawValuesAreExactAndCaseSensitive)
{
    // Raw values are matched exactly, so any change of case fails to parse.
    EXPECT_EQ(fromRawValue<AIProvider>("openai"), AIProvider::openAI);
    EXPECT_EQ(fromRawValue<AIProvider>("openAI"), std::nullopt);
    EXPECT_EQ(fromRawValue<AIProvider>("Gemini"), std::nullopt);
    EXPECT_EQ(fromRawValue<AIProvider>("anthropic"), AIProvider::anthropic);
    // allCases lists the providers in this fixed order.
    const auto cases = allCases<AIProvider>();
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0], AIProvider::gemini);
    EXPECT_EQ(cases[1], AIProvider::anthropic);
    EXPECT_EQ(cases[2], AIProvider::openAI);
    // JSON encoding writes the raw value, not the enum name.
    EXPECT_EQ(encodeJSON(AIProvider::openAI), Json("openai"));
}

TEST(AIProvider, NamesAndDefaultModels)
{
    EXPECT_EQ(displayName(AIProvider::anthropic), "Claude");
    EXPECT_EQ(companyName(AIProvider::gemini), "Google");
    EXPECT_EQ(defaultModel(AIProvider::gemini), "gemini-3.8-flash");
    EXPECT_EQ(defaultModel(AIProvider::anthropic), "claude-haiku-5-5");
    EXPECT_EQ(defaultModel(AIProvider::openAI), "gpt-6-luna");
    for (const AIProvider provider : allCases<AIProvider>()) {
        EXPECT_TRUE(pricingURL(provider).starts_with("https://"));
        EXPECT_TRUE(apiBaseURL(provider).starts_with("https://"));
        // Base URLs must not end in a slash.
        EXPECT_FALSE(apiBaseURL(provider).ends_with("/"));
    }
}

// One lookup row; an empty expected value means no effort setting is sent.
struct EffortCase {
    std::string_view name;
    AIProvider provider;
    std::string_view model;
    ReasoningProfile profile;
    std::optional<std::string_view> expected;
};

// Effort depends on provider, exact model ID and profile. One provider never gets a value. A model
// ID with a trailing space, different case or under the wrong provider finds nothing. A known
// model can still lack a value for some profiles, such as live or draft.
constexpr EffortCase effortCases[] = {
    { "gemini never", AIProvider::gemini, "gemini-3.8-flash", ReasoningProfile::plan,
        std::nullopt },
    { "gemini pick", AIProvider::gemini, "gemini-3.8-flash", ReasoningProfile::pick, std::nullopt },
    { "claude default pick", AIProvider::anthropic, "claude-haiku-5-5", ReasoningProfile::pick,
        "low" },
    { "claude default plan", AIProvider::anthropic, "claude-haiku-5-5", ReasoningProfile::plan,
        "medium" },
    { "claude default draft", AIProvider::anthropic, "claude-haiku-5-5", ReasoningProfile::draft,
        "medium" },
    { "claude id is not trimmed", AIProvider::anthropic, "claude-haiku-5-5 ",
        ReasoningProfile::live, std::nullopt },
    { "claude other model", AIProvider::anthropic, "claude-opus-5", ReasoningProfile::full,
        std::nullopt },
    { "luna pick", AIProvider::openAI, "gpt-6-luna", ReasoningProfile::pick, "none" },
    { "luna prepare", AIProvider::openAI, "gpt-6-luna", ReasoningProfile::prepare, "medium" },
    { "terra live", AIProvider::openAI, "gpt-6.1-terra", ReasoningProfile::live, std::nullopt },
    { "terra plan", AIProvider::openAI, "gpt-6.1-terra", ReasoningProfile::plan, "medium" },
    { "terra pick", AIProvider::openAI, "gpt-6.1-terra", ReasoningProfile::pick, "none" },
    { "terra draft", AIProvider::openAI, "gpt-6.1-terra", ReasoningProfile::draft, std::nullopt },
    { "model ids are case-sensitive", AIProvider::openAI, "GPT-6-luna", ReasoningProfile::plan,
        std::nullopt },
    { "claude model under openai", AIProvider::openAI, "claude-haiku-5-5", ReasoningProfile::plan,
        std::nullopt },
};

TEST(AIProvider, ReasoningEffortByProviderModelAndProfile)
{
    for (const EffortCase& c : effortCases) {
        // Tags each failure with the row's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasoningEffort(c.provider, c.model, c.profile), c.expected);
    }
}

TEST(AIProvider, ProfileIndependentEffort)
{
    // Without a profile, a model that has an effort table gets "medium", and providers or models
    // without one get none.
    EXPECT_EQ(reasoningEffort(AIProvider::anthropic, "claude-haiku-5-5"), "medium");
    EXPECT_EQ(reasoningEffort(AIProvider::openAI, "gpt-6-luna"), "medium");
    EXPECT_EQ(reasoningEffort(AIProvider::openAI, "gpt-6.1-terra"), std::nullopt);
    EXPECT_EQ(reasoningEffort(AIProvider::gemini, "gemini-3.8-flash"), std::nullopt);
}

TEST(ReasoningProfile, LimitsAndTimeOuts)
{
    // Profile raw values are case-sensitive too; seven profiles exist, from full to prepare.
    EXPECT_EQ(fromRawValue<ReasoningProfile>("Live"), std::nullopt);
    EXPECT_EQ(fromRawValue<ReasoningProfile>("prepare"), ReasoningProfile::prepare);
    const auto profiles = allCases<ReasoningProfile>();
    ASSERT_EQ(profiles.size(), 7u);
    EXPECT_EQ(profiles.front(), ReasoningProfile::full);
    EXPECT_EQ(profiles.back(), ReasoningProfile::prepare);

    EXPECT_EQ(outputLimit(ReasoningProfile::pick), 512);
    EXPECT_EQ(outputLimit(ReasoningProfile::draft), 8'192);
    // prepare's 3072 tokens and 30-second timeout match the prepare budget and timed-out texts.
    EXPECT_EQ(outputLimit(ReasoningProfile::prepare), 3'072);
    EXPECT_EQ(requestTimeout(ReasoningProfile::draft), 60);
    EXPECT_EQ(requestTimeout(ReasoningProfile::prepare), 30);
    // The four general profiles share 4096 output tokens and a 15-second timeout; pick keeps the
    // timeout but has its own 512-token limit.
    for (const ReasoningProfile profile : { ReasoningProfile::full, ReasoningProfile::live,
             ReasoningProfile::deep, ReasoningProfile::plan }) {
        SCOPED_TRACE(rawValue(profile));
        EXPECT_EQ(outputLimit(profile), 4'096);
        EXPECT_EQ(requestTimeout(profile), 15);
    }
    EXPECT_EQ(requestTimeout(ReasoningProfile::pick), 15);
}

} // namespace
} // namespace norvail
