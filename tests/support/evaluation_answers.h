#pragma once

#include "core/provider/ai_provider.h"
#include "core/provider/reasoning_input.h"

#include <string>

// An in-process provider for evaluation runs: valid answers to every request of a run, citing
// the request's own lines, wrapped as a provider's 200 body with its token counts.
namespace norvail::test {

// The model the bodies are read with: an Anthropic model with plain token pricing.
inline constexpr std::string_view evaluationModel = "claude-sonnet-5";
inline constexpr AIProvider evaluationProvider = AIProvider::anthropic;

// The answer text for `input`: a live, full or deep analysis with one observation and a
// question citing the newest lead line of the window (none when the window has no lead line),
// a call plan with one move "m1", or a quick pick of "m1" (`planStale` as asked).
[[nodiscard]] std::string evaluationAnswerText(const ReasoningInput& input, bool planStale = false);

// `text` as an Anthropic answer body reporting `inputTokens` and `outputTokens`.
[[nodiscard]] std::string evaluationAnswerBody(
    const std::string& text, int inputTokens = 120, int outputTokens = 40);

} // namespace norvail::test
