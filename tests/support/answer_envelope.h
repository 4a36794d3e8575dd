#pragma once

#include "core/json/json_coding.h"
#include "core/provider/ai_provider.h"

#include <string>
#include <utility>

// A successful answer body of each provider carrying one answer text, for tests of the decoders
// that open provider bodies. Header-only so no target has to list it.
namespace norvail::test {

// Gemini: one "STOP" candidate with one text part; OpenAI: a completed response with one
// assistant message of one output text; Anthropic: an "end_turn" message of one text block.
inline Json answerEnvelope(AIProvider provider, const std::string& text)
{
    switch (provider) {
    case AIProvider::gemini:
        return { { "candidates",
            { { { "content", { { "parts", { { { "text", text } } } }, { "role", "model" } } },
                { "finishReason", "STOP" } } } } };
    case AIProvider::openAI:
        return { { "object", "response" }, { "status", "completed" },
            { "output",
                { { { "type", "message" }, { "role", "assistant" }, { "status", "completed" },
                    { "content", { { { "type", "output_text" }, { "text", text } } } } } } } };
    case AIProvider::anthropic:
        return { { "type", "message" }, { "role", "assistant" }, { "stop_reason", "end_turn" },
            { "content", { { { "type", "text" }, { "text", text } } } } };
    }
    std::unreachable();
}

} // namespace norvail::test
