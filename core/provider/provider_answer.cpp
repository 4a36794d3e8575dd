/*
 * Turns an Anthropic, OpenAI or Gemini answer body into the model's text. Gemini bodies go to
 * `GeminiResponse::jsonData` and fail with `GeminiError`; the others pass `envelopeObject` and
 * `validateProcessingTier`, then `anthropicText` or `openAIText`, and fail with `ProviderError`.
 * Each reader judges the completion state before the shape, so a cut-off or refused answer reports
 * that even when its body is odd. `answerText` also demands readable usage for the default
 * Anthropic model, while `completedOutputText` skips that check and normalizes the text.
 */
#include "core/provider/provider_answer.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/gemini_response.h"
#include "core/provider/json_checks_detail.h"
#include "core/provider/provider_error.h"
#include "core/provider/provider_usage.h"
#include "core/text/text.h"

#include <algorithm>
#include <array>

namespace norvail {

using ProviderKind = ProviderError::Kind;

// Stop reasons of an answer cut short give `incomplete`; "refusal" and unlisted reasons are
// handled separately.
static constexpr std::array<std::string_view, 5> anthropicCutReasons
    = { "max_tokens", "model_context_window_exceeded", "stop_sequence", "pause_turn", "tool_use" };
// Response statuses that are not a finished answer; any other status except "completed" gives
// `unknownCompletion`.
static constexpr std::array<std::string_view, 5> openAIUnfinishedStates
    = { "incomplete", "in_progress", "failed", "cancelled", "queued" };

using detail::isOneOf;
using detail::isString;
using detail::member;

static bool isArrayOfObjects(const Json* value)
{
    return value != nullptr && value->is_array()
        && std::ranges::all_of(*value, [](const Json& element) { return element.is_object(); });
}

static bool isDefaultAnthropicModel(AIProvider provider, std::optional<std::string_view> model)
{
    // A disengaged `model` never compares equal, so an unnamed model is not treated as the
    // default.
    return provider == AIProvider::anthropic && model == defaultModel(AIProvider::anthropic);
}

static Json envelopeObject(std::string_view body)
{
    // The bound is exclusive: a body of exactly `maxAnswerBytes` is already refused.
    if (body.size() >= ProviderRequest::maxAnswerBytes)
        throw ProviderError(ProviderKind::invalidResponse);
    Json answer;
    try {
        answer = parseJSON(body);
    } catch (const JSONError&) {
        throw ProviderError(ProviderKind::invalidResponse);
    }
    if (!answer.is_object())
        throw ProviderError(ProviderKind::invalidResponse);
    // An "error" member that is present and not null fails the answer even when text is also
    // present.
    if (const Json* error = member(answer, "error"); error != nullptr && !error->is_null())
        throw ProviderError(ProviderKind::invalidResponse);
    return answer;
}

// Only standard processing is priced at the rates the consultant confirmed; a priority or
// flexible tier, or a faster mode, costs something else.
static void validateProcessingTier(
    const Json& answer, AIProvider provider, std::optional<std::string_view> model)
{
    switch (provider) {
    case AIProvider::gemini:
        return;
    case AIProvider::anthropic: {
        const Json* usage = member(answer, "usage");
        // Without a usage object there is nothing to check, so the answer passes.
        if (usage == nullptr || !usage->is_object())
            return;
        // Either key may be absent; null passes only for the default Anthropic model, and any
        // other value must be the text "standard". Example: "service_tier": "priority" throws
        // `unsupportedTier`.
        for (const std::string_view key : { "service_tier", "speed" }) {
            const Json* value = member(*usage, key);
            if (value == nullptr
                || (value->is_null() && model == defaultModel(AIProvider::anthropic)))
                continue;
            if (!isString(value, "standard"))
                throw ProviderError(ProviderKind::unsupportedTier);
        }
        return;
    }
    case AIProvider::openAI: {
        const Json* tier = member(answer, "service_tier");
        // Unlike the Anthropic case, null is not accepted: a present tier must be the text
        // "default".
        if (tier != nullptr && !isString(tier, "default"))
            throw ProviderError(ProviderKind::unsupportedTier);
        return;
    }
    }
    std::unreachable();
}

static std::string anthropicText(const Json& answer)
{
    // Any non-null stop_details stops the read: a refusal type gives `refusal`, and every other
    // shape gives `unknownCompletion`.
    if (const Json* details = member(answer, "stop_details");
        details != nullptr && !details->is_null()) {
        if (details->is_object() && isString(member(*details, "type"), "refusal"))
            throw ProviderError(ProviderKind::refusal);
        throw ProviderError(ProviderKind::unknownCompletion);
    }
    const Json* stopReason = member(answer, "stop_reason");
    if (stopReason == nullptr || !stopReason->is_string())
        throw ProviderError(ProviderKind::unknownCompletion);
    const std::string& reason = stopReason->get_ref<const std::string&>();
    if (reason == "refusal")
        throw ProviderError(ProviderKind::refusal);
    if (isOneOf(reason, anthropicCutReasons))
        throw ProviderError(ProviderKind::incomplete);
    if (reason != "end_turn")
        throw ProviderError(ProviderKind::unknownCompletion);

    const Json* content = member(answer, "content");
    if (!isString(member(answer, "type"), "message")
        || !isString(member(answer, "role"), "assistant") || !isArrayOfObjects(content))
        throw ProviderError(ProviderKind::invalidResponse);
    std::string text;
    for (const Json& block : *content) {
        const Json* type = member(block, "type");
        if (type == nullptr || !type->is_string())
            throw ProviderError(ProviderKind::invalidResponse);
        const std::string& blockType = type->get_ref<const std::string&>();
        // Thinking blocks are skipped, so only visible text joins the answer.
        if (blockType == "thinking" || blockType == "redacted_thinking")
            continue;
        if (blockType == "refusal")
            throw ProviderError(ProviderKind::refusal);
        const Json* blockText = member(block, "text");
        // Any block type besides text, thinking and refusal, such as a tool block, fails the
        // answer.
        if (blockType != "text" || blockText == nullptr || !blockText->is_string())
            throw ProviderError(ProviderKind::invalidResponse);
        text += blockText->get_ref<const std::string&>();
    }
    if (text.empty())
        throw ProviderError(ProviderKind::invalidResponse);
    return text;
}

static std::string openAIMessageText(const Json& item)
{
    const Json* content = member(item, "content");
    if (!isString(member(item, "role"), "assistant")
        || !isString(member(item, "status"), "completed") || !isArrayOfObjects(content))
        throw ProviderError(ProviderKind::invalidResponse);
    std::string text;
    // An empty content array yields empty text, which `openAIText` then rejects.
    for (const Json& part : *content) {
        const Json* type = member(part, "type");
        if (isString(type, "refusal"))
            throw ProviderError(ProviderKind::refusal);
        const Json* partText = member(part, "text");
        if (!isString(type, "output_text") || partText == nullptr || !partText->is_string())
            throw ProviderError(ProviderKind::invalidResponse);
        text += partText->get_ref<const std::string&>();
    }
    return text;
}

static std::string openAIText(const Json& answer)
{
    const Json* status = member(answer, "status");
    // An empty object fails here as `unknownCompletion` rather than as `invalidResponse`.
    if (answer.empty() || status == nullptr || !status->is_string())
        throw ProviderError(ProviderKind::unknownCompletion);
    const std::string& state = status->get_ref<const std::string&>();
    if (isOneOf(state, openAIUnfinishedStates))
        throw ProviderError(ProviderKind::incomplete);
    if (state != "completed")
        throw ProviderError(ProviderKind::unknownCompletion);

    if (!isString(member(answer, "object"), "response"))
        throw ProviderError(ProviderKind::invalidResponse);
    if (const Json* details = member(answer, "incomplete_details");
        details != nullptr && !details->is_null())
        throw ProviderError(ProviderKind::invalidResponse);
    const Json* output = member(answer, "output");
    if (!isArrayOfObjects(output) || output->empty())
        throw ProviderError(ProviderKind::invalidResponse);

    std::optional<std::string> text;
    for (const Json& item : *output) {
        const Json* type = member(item, "type");
        if (item.empty() || type == nullptr || !type->is_string())
            throw ProviderError(ProviderKind::invalidResponse);
        const std::string& itemType = type->get_ref<const std::string&>();
        // Reasoning items carry no text; an absent or null status counts as done, and any status
        // other than "completed" counts as unfinished.
        if (itemType == "reasoning") {
            const Json* itemStatus = member(item, "status");
            if (itemStatus != nullptr && !itemStatus->is_null()
                && !isString(itemStatus, "completed"))
                throw ProviderError(ProviderKind::incomplete);
            continue;
        }
        // One answer, one message: a second message could carry a different answer.
        if (itemType != "message" || text.has_value())
            throw ProviderError(ProviderKind::invalidResponse);
        text = openAIMessageText(item);
    }
    if (!text || text->empty())
        throw ProviderError(ProviderKind::invalidResponse);
    return std::move(*text);
}

static std::string envelopeText(const Json& answer, AIProvider provider)
{
    // Every provider but Anthropic is read as OpenAI; Gemini never gets here because both public
    // entries route it away first.
    return provider == AIProvider::anthropic ? anthropicText(answer) : openAIText(answer);
}

std::string ProviderRequest::answerText(
    std::string_view body, AIProvider provider, std::optional<std::string_view> model)
{
    if (provider == AIProvider::gemini) {
        // The Gemini reader itself still reads a body of exactly this size; answers handed to a
        // decoder are held to the same bound as the other providers'.
        if (body.size() >= maxAnswerBytes)
            throw GeminiError(GeminiError::Kind::invalidResponse);
        return GeminiResponse::jsonData(body);
    }
    const Json answer = envelopeObject(body);
    validateProcessingTier(answer, provider, model);
    // `usage` parses the body again; for the default Anthropic model, an answer whose token counts
    // cannot be read is refused before its text is used.
    if (isDefaultAnthropicModel(provider, model) && !usage(body, provider, model))
        throw ProviderError(ProviderKind::unsupportedPricing);
    return envelopeText(answer, provider);
}

std::string ProviderRequest::completedOutputText(
    std::string_view body, AIProvider provider, std::optional<std::string_view> model)
{
    // No `maxAnswerBytes` bound applies on this path; only the size limit inside `jsonData` does.
    if (provider == AIProvider::gemini)
        return normalizedText(GeminiResponse::jsonData(body));
    const Json answer = envelopeObject(body);
    validateProcessingTier(answer, provider, model);
    // Runs the same checks as `answerText` minus the pricing check, and passes the joined text
    // through `normalizedText`.
    return normalizedText(envelopeText(answer, provider));
}

} // namespace norvail
