#pragma once

#include "core/provider/ai_provider.h"
#include "core/provider/coach_contract.h"
#include "core/provider/http_request.h"
#include "core/provider/reasoning_profile.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace norvail::ProviderRequest {

// Above this body size a request to Anthropic's default model is refused: its confirmed rates
// hold only for prompts of this size.
inline constexpr std::size_t maxAnthropicDefaultModelBodyBytes = 90'000;

// The Anthropic Messages ("/v1/messages") or OpenAI Responses ("/v1/responses") request that
// carries `contract`: the key only in the "Authorization" header, the contract's schema in the
// provider's strict structured-output form, `outputLimit` as the output token limit, the
// profile's time-out and the reasoning effort of provider, model and profile. Key, model and
// output limit must have been checked by the caller. Throws `ProviderError` `invalidResponse`
// for a schema node without a text type, `invalidWorkspace` for an Anthropic workspace id other
// than "wrkspc_" and ASCII letters and digits (at most 128 bytes; OpenAI ignores the id), and
// `GeminiError` `contextTooLarge` for a body over 90,000 bytes to Anthropic's default model.
[[nodiscard]] HTTPRequest structuredRequest(const CoachContract& contract, std::string_view key,
    AIProvider provider, std::string_view model, std::optional<std::string_view> workspaceID,
    std::int64_t outputLimit, ReasoningProfile profile);

} // namespace norvail::ProviderRequest
