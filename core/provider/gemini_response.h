#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reading a Gemini generateContent answer.
namespace norvail::GeminiResponse {

// Bodies above this size are refused unread; exactly this size is still read.
inline constexpr std::size_t maxBodyBytes = 262'144;

// The model's answer text (the "text" parts of the first candidate, joined with nothing between
// them) of a normally finished answer. Throws `GeminiError`: `invalidResponse` for an oversized,
// unparsable or empty answer, `promptBlocked`, `missingFinishReason`, `unknownFinishReason`,
// `outputLimitReached` (never a partial text), `responseBlocked` or `responseStopped`.
[[nodiscard]] std::string jsonData(std::string_view body);

} // namespace norvail::GeminiResponse
