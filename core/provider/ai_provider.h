#pragma once

#include "core/provider/reasoning_profile.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace norvail {

// The cloud model provider the consultant selected, with the consultant's own key and model.
// The raw value is the provider's identity wherever it is stored or used as a key (settings,
// per-provider maps, the confirmed provider of the usage policy, the key store's account).
enum class AIProvider { gemini, anthropic, openAI };

constexpr std::array<std::pair<AIProvider, std::string_view>, 3> rawValueTable(AIProvider)
{
    return { { { AIProvider::gemini, "gemini" }, { AIProvider::anthropic, "anthropic" },
        { AIProvider::openAI, "openai" } } };
}

// "Gemini", "Claude" or "OpenAI".
[[nodiscard]] std::string_view displayName(AIProvider provider) noexcept;
// "Google", "Anthropic" or "OpenAI".
[[nodiscard]] std::string_view companyName(AIProvider provider) noexcept;
// The model used when the consultant has not typed one.
[[nodiscard]] std::string_view defaultModel(AIProvider provider) noexcept;
// The provider's public pricing page, where the consultant looks up the rates they confirm.
[[nodiscard]] std::string_view pricingURL(AIProvider provider) noexcept;
// Scheme and host of the provider's public API ("https://…", no trailing slash).
[[nodiscard]] std::string_view apiBaseURL(AIProvider provider) noexcept;

// The reasoning effort sent for this provider, model and request kind; nothing means no effort
// (and, for Anthropic, no thinking setting) is sent. Model ids compare as whole strings, exactly:
// only the named default models get an effort.
[[nodiscard]] std::optional<std::string_view> reasoningEffort(
    AIProvider provider, std::string_view model, ReasoningProfile profile) noexcept;

// The profile-independent effort shown beside a model: "medium" for the Anthropic and OpenAI
// default models, nothing otherwise. No request is built from it.
[[nodiscard]] std::optional<std::string_view> reasoningEffort(
    AIProvider provider, std::string_view model) noexcept;

} // namespace norvail
