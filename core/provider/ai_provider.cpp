/*
 * Maps each provider to its display and company names, default model, pricing page and API host.
 * It also chooses the reasoning effort sent with a request from the provider, the exact model id
 * and the request profile.
 */
#include "core/provider/ai_provider.h"

#include <utility>

namespace norvail {

// Named because reasoningEffort compares against them: changing a default here also changes which
// model gets an effort.
static constexpr std::string_view anthropicDefault = "claude-haiku-5-5";
static constexpr std::string_view openAIDefault = "gpt-6-luna";
static constexpr std::string_view openAIPlanModel = "gpt-6.1-terra";

std::string_view displayName(AIProvider provider) noexcept
{
    switch (provider) {
    case AIProvider::gemini:
        return "Gemini";
    case AIProvider::anthropic:
        return "Claude";
    case AIProvider::openAI:
        return "OpenAI";
    }
    // Only the three enumerators are valid. Any other value reaching std::unreachable is undefined
    // behaviour, here and in every switch below.
    std::unreachable();
}

std::string_view companyName(AIProvider provider) noexcept
{
    switch (provider) {
    case AIProvider::gemini:
        return "Google";
    case AIProvider::anthropic:
        return "Anthropic";
    case AIProvider::openAI:
        return "OpenAI";
    }
    std::unreachable();
}

std::string_view defaultModel(AIProvider provider) noexcept
{
    switch (provider) {
    case AIProvider::gemini:
        return "gemini-3.8-flash";
    case AIProvider::anthropic:
        return anthropicDefault;
    case AIProvider::openAI:
        return openAIDefault;
    }
    std::unreachable();
}

std::string_view pricingURL(AIProvider provider) noexcept
{
    switch (provider) {
    case AIProvider::gemini:
        return "https://ai.google.dev/gemini-api/docs/pricing";
    case AIProvider::anthropic:
        return "https://www.anthropic.com/pricing#api";
    case AIProvider::openAI:
        return "https://openai.com/api/pricing/";
    }
    std::unreachable();
}

std::string_view apiBaseURL(AIProvider provider) noexcept
{
    switch (provider) {
    case AIProvider::gemini:
        return "https://generativelanguage.googleapis.com";
    case AIProvider::anthropic:
        return "https://api.anthropic.com";
    case AIProvider::openAI:
        return "https://api.openai.com";
    }
    std::unreachable();
}

std::optional<std::string_view> reasoningEffort(
    AIProvider provider, std::string_view model, ReasoningProfile profile) noexcept
{
    const bool isPick = profile == ReasoningProfile::pick;
    const bool isPlan = profile == ReasoningProfile::plan;
    switch (provider) {
    case AIProvider::gemini:
        return std::nullopt;
    case AIProvider::anthropic:
        if (model != anthropicDefault)
            return std::nullopt;
        // Any profile other than pick, plan included, gets medium.
        return isPick ? "low" : "medium";
    case AIProvider::openAI:
        // For this model pick sends an explicit "none", unlike nullopt, which sends no effort at
        // all.
        if (model == openAIDefault)
            return isPick ? "none" : "medium";
        // The plan model reasons only for the two-model lanes; its live coaching runs without.
        if (model == openAIPlanModel) {
            if (isPick)
                return "none";
            if (isPlan)
                return "medium";
        }
        // Also reached by the plan model with a profile that is neither pick nor plan, and by
        // every other OpenAI model.
        return std::nullopt;
    }
    std::unreachable();
}

std::optional<std::string_view> reasoningEffort(
    AIProvider provider, std::string_view model) noexcept
{
    switch (provider) {
    case AIProvider::gemini:
        return std::nullopt;
    case AIProvider::anthropic:
        // Ignores the profile, so for a pick request it shows medium while the request itself
        // sends low or none.
        return model == anthropicDefault ? std::optional<std::string_view>("medium") : std::nullopt;
    case AIProvider::openAI:
        return model == openAIDefault ? std::optional<std::string_view>("medium") : std::nullopt;
    }
    std::unreachable();
}

} // namespace norvail
