/*
 * Turns a raw generateContent body into the model's text or a `GeminiError`. `jsonData` checks the
 * size, parses through `parsedObject` and rejects blocked prompts, then decides by the first
 * candidate's finishReason. Only "STOP" goes on to `stoppedText`, which joins the text parts;
 * every other reason maps to one error kind through the two reason lists.
 */
#include "core/provider/gemini_response.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/json_checks_detail.h"

#include <algorithm>
#include <array>

namespace norvail {

using GeminiKind = GeminiError::Kind;

// Finish reasons that mean content was filtered; any of these gives `responseBlocked`.
static constexpr std::array<std::string_view, 10> blockedReasons
    = { "SAFETY", "RECITATION", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII", "IMAGE_SAFETY",
          "IMAGE_PROHIBITED_CONTENT", "IMAGE_RECITATION", "ESCALATION", "PUP_LIMITED_DISABLED" };

// Finish reasons that ended generation for another cause give `responseStopped`; a reason in
// neither list gives `unknownFinishReason`.
static constexpr std::array<std::string_view, 11> stoppedReasons
    = { "FINISH_REASON_UNSPECIFIED", "LANGUAGE", "OTHER", "MALFORMED_FUNCTION_CALL", "IMAGE_OTHER",
          "NO_IMAGE", "UNEXPECTED_TOOL_CALL", "TOO_MANY_TOOL_CALLS", "MISSING_THOUGHT_SIGNATURE",
          "MALFORMED_RESPONSE", "CONTINUATION" };

using detail::isOneOf;

static Json parsedObject(std::string_view body)
{
    Json parsed;
    try {
        parsed = parseJSON(body);
    } catch (const JSONError&) {
        // The reader's own error describes the body; the caller only needs to know it is unusable.
        throw GeminiError(GeminiKind::invalidResponse);
    }
    if (!parsed.is_object())
        throw GeminiError(GeminiKind::invalidResponse);
    return parsed;
}

static std::string stoppedText(const Json& candidate)
{
    const auto content = candidate.find("content");
    if (content == candidate.end() || !content->is_object())
        throw GeminiError(GeminiKind::invalidResponse);
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array())
        throw GeminiError(GeminiKind::invalidResponse);
    std::string text;
    // Parts without a string "text" are skipped, but a part that is not an object fails the whole
    // answer.
    for (const Json& part : *parts) {
        if (!part.is_object())
            throw GeminiError(GeminiKind::invalidResponse);
        const auto partText = part.find("text");
        if (partText != part.end() && partText->is_string())
            text += partText->get_ref<const std::string&>();
    }
    // A STOP answer whose parts hold no text, or only empty text, is not a usable answer.
    if (text.empty())
        throw GeminiError(GeminiKind::invalidResponse);
    return text;
}

std::string GeminiResponse::jsonData(std::string_view body)
{
    if (body.size() > maxBodyBytes)
        throw GeminiError(GeminiKind::invalidResponse);
    const Json answer = parsedObject(body);

    // Checked before the candidates, so a blocked prompt without candidates reports
    // `promptBlocked` rather than `invalidResponse`. Any blockReason except the text
    // "BLOCK_REASON_UNSPECIFIED", null or a number included, counts as blocked.
    if (const auto feedback = answer.find("promptFeedback");
        feedback != answer.end() && feedback->is_object()) {
        if (const auto reason = feedback->find("blockReason"); reason != feedback->end()) {
            const bool unspecified = reason->is_string()
                && reason->get_ref<const std::string&>() == "BLOCK_REASON_UNSPECIFIED";
            if (!unspecified)
                throw GeminiError(GeminiKind::promptBlocked);
        }
    }

    const auto candidates = answer.find("candidates");
    if (candidates == answer.end() || !candidates->is_array() || candidates->empty()
        || !std::ranges::all_of(*candidates, [](const Json& c) { return c.is_object(); }))
        throw GeminiError(GeminiKind::invalidResponse);

    // Only the first candidate is read, though the all-objects check above covers the others too.
    const Json& first = candidates->front();
    const auto finishReason = first.find("finishReason");
    // An empty candidate object is reported the same way as one without finishReason.
    if (first.empty() || finishReason == first.end())
        throw GeminiError(GeminiKind::missingFinishReason);
    if (!finishReason->is_string())
        throw GeminiError(GeminiKind::unknownFinishReason);

    const std::string& reason = finishReason->get_ref<const std::string&>();
    if (reason == "STOP")
        return stoppedText(first);
    if (reason == "MAX_TOKENS")
        throw GeminiError(GeminiKind::outputLimitReached);
    if (isOneOf(reason, blockedReasons))
        throw GeminiError(GeminiKind::responseBlocked);
    if (isOneOf(reason, stoppedReasons))
        throw GeminiError(GeminiKind::responseStopped);
    throw GeminiError(GeminiKind::unknownFinishReason);
}

} // namespace norvail
