#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"
#include "core/provider/http_request.h"
#include "core/provider/reasoning_input.h"
#include "core/record/analysis_result.h"
#include "core/record/quick_pick.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Every model request, whatever its kind and provider, and the decoding of its answers.
namespace norvail::ProviderRequest {

// The largest output limit a request may ask for.
inline constexpr std::int64_t maxOutputLimit = 1'048'576;

// The request of `input` to `provider`'s `model`, ready to send unchanged: Gemini through
// `CoachRequest::build` with "maxOutputTokens" set to `outputLimit`, OpenAI and Anthropic
// through their structured-output endpoints. Callers pass the profile's output limit and no
// workspace id when none is stored; only Anthropic reads the workspace id. Throws
// `ProviderError` `invalidKey` (not 1 to 4,096 bytes of printable ASCII), `invalidModel` (not 1
// to 127 bytes of ASCII letters, digits, "-", ".", "_" and ":"), `invalidOutputLimit` (not 1 to
// 1,048,576), `invalidWorkspace`, `invalidResponse` (an unconvertible schema, an unreadable
// Gemini body); `GeminiError` `contextTooLarge` for an Anthropic default-model body over 90,000
// bytes; and the errors of the contract and of the Gemini request.
[[nodiscard]] HTTPRequest build(const ReasoningInput& input, std::string_view key,
    AIProvider provider, std::string_view model, std::optional<std::string_view> workspaceID,
    std::int64_t outputLimit);

// The analysis in a successful answer body to a `full`, `live`, `deep` or `plan` request.
// Throws the errors of `answerText` (OpenAI, Anthropic) or of `CoachRequest::decode` (Gemini),
// then those of `CoachRequest::decodeJSON`.
[[nodiscard]] AnalysisResult decode(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock,
    IdentifierSource& ids);

// The quick pick in a successful answer body to a `pick` request. Throws the errors of
// `answerText`, then those of `CoachRequest::decodePick`.
[[nodiscard]] QuickPick decodePick(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock);

// The fixed fictional input of the provider test request: one fictional meeting line of a
// fictional running cloud call, profile `full`, nothing else.
[[nodiscard]] ReasoningInput fictionalTestInput();

} // namespace norvail::ProviderRequest
