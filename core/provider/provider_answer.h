#pragma once

#include "core/provider/ai_provider.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reading the answer text out of a successful (HTTP 200) provider answer. Every request kind
// shares this step; the decoder of the kind then checks the text itself.
namespace norvail::ProviderRequest {

// OpenAI and Anthropic bodies of this size or more are refused unread.
inline constexpr std::size_t maxAnswerBytes = 262'144;

// The model's answer text of a complete, normally finished answer in the expected processing
// tier, ready for a decoder. Nothing partial is ever returned.
//
// Gemini: a body of 262,144 bytes or more is `GeminiError` `invalidResponse`; otherwise the text
// and errors of `GeminiResponse::jsonData` (blocked prompts, cut, blocked or stopped answers).
//
// OpenAI and Anthropic (the answer envelope): a body of 262,144 bytes or more, one that is not a
// JSON object, or one whose "error" is anything but null is `ProviderError` `invalidResponse`;
// a tier other than the standard one is `unsupportedTier`; for Anthropic's default model, usage
// that `ProviderRequest::usage` cannot read is `unsupportedPricing`; then the answer's own state:
// `refusal`, `incomplete` (cut at the output limit, still running, failed), `unknownCompletion`,
// or `invalidResponse` for an unreadable or empty answer.
[[nodiscard]] std::string answerText(
    std::string_view body, AIProvider provider, std::optional<std::string_view> model);

// The text of a completed answer without decoding it, for evaluation runs, which call it on
// every answer whatever its status. The same checks as `answerText` except the pricing check;
// a Gemini body of exactly 262,144 bytes is still read, and its text has invalid UTF-8 replaced.
[[nodiscard]] std::string completedOutputText(
    std::string_view body, AIProvider provider, std::optional<std::string_view> model);

} // namespace norvail::ProviderRequest
