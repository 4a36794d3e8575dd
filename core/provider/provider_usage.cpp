/*
 * Reads token usage from a successful provider answer and returns counts only when the usage
 * passes strict pricing checks. Gemini bodies go to CoachRequest::usage. OpenAI and Anthropic
 * answers need a "usage" object with readable input and output counts, then pass provider checks:
 * every member has a known name, cache and tool counts are zero, detail counts lie within their
 * totals, and tier fields name the standard tier. Any failed check returns nothing rather than
 * partial counts.
 */
#include "core/provider/provider_usage.h"

#include "core/json/json_coding.h"
#include "core/provider/gemini_usage.h"
#include "core/provider/json_checks_detail.h"
#include "core/provider/token_counts_detail.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace norvail {

using detail::answerWithObject;
using detail::count;
using detail::maxTokens;
using detail::member;

// Matches maxAnswerBytes, and a body of exactly 262,144 bytes is already refused.
static constexpr std::size_t maxBodyBytes = 262'144;
// The default Anthropic model is priced only below this input size; larger prompts cost more
// per token than the rates the consultant confirmed.
static constexpr std::int64_t anthropicDefaultMaxInput = 100'000;

// A missing key passes; a present key passes only when count reads it as exactly 0.
static bool zeroIfPresent(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value == nullptr || count(value, maxTokens) == 0;
}

// Absent or null passes and a non-object fails; an object passes only when every member reads as a
// count of 0, so {"a":0} passes and so does {}.
static bool zeroObjectIfPresent(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null())
        return true;
    if (!value->is_object())
        return false;
    return std::ranges::all_of(
        value->items(), [](const auto& item) { return count(&item.value(), maxTokens) == 0; });
}

// True when every member name is in allowed; an empty object has no members and passes.
static bool namesWithin(const Json& object, std::initializer_list<std::string_view> allowed)
{
    return std::ranges::all_of(object.items(), [&](const auto& item) {
        return std::ranges::find(allowed, std::string_view(item.key())) != allowed.end();
    });
}

using detail::isString;

// A details object whose only possible member counts part of `total` (thinking or reasoning
// tokens): absent passes, anything else must be an object of that member alone, within the total.
static bool detailWithin(
    const Json& usage, std::string_view key, std::string_view part, std::int64_t total)
{
    const Json* details = member(usage, key);
    if (details == nullptr)
        return true;
    if (!details->is_object() || !namesWithin(*details, { part }))
        return false;
    const Json* value = member(*details, part);
    if (value == nullptr)
        return true;
    // The part must be a readable count no greater than total: 300 thinking tokens within 1,200
    // output tokens pass, 1,300 fail.
    const auto counted = count(value, maxTokens);
    return counted && *counted <= total;
}

// usage is taken by value because null members are erased from it for the default model.
static std::optional<TokenCounts> anthropicUsage(
    Json usage, TokenCounts counts, std::optional<std::string_view> model)
{
    // Only the default model drops null members before the name checks, caps the input size and
    // limits cache_creation to its two ephemeral counts.
    if (model == defaultModel(AIProvider::anthropic)) {
        for (const std::string_view key : { "cache_creation", "cache_creation_input_tokens",
                 "cache_read_input_tokens", "inference_geo", "output_tokens_details",
                 "server_tool_use", "service_tier", "speed", "iterations" }) {
            if (const Json* value = member(usage, key); value != nullptr && value->is_null())
                usage.erase(std::string(key));
        }
        // 100,000 input tokens pass; 100,001 are refused.
        if (counts.input > anthropicDefaultMaxInput)
            return std::nullopt;
        if (const Json* creation = member(usage, "cache_creation"); creation != nullptr
            && creation->is_object()
            && !namesWithin(
                *creation, { "ephemeral_5m_input_tokens", "ephemeral_1h_input_tokens" }))
            return std::nullopt;
    }

    if (!namesWithin(usage,
            { "input_tokens", "output_tokens", "cache_creation_input_tokens",
                "cache_read_input_tokens", "cache_creation", "server_tool_use", "service_tier",
                "inference_geo", "iterations", "output_tokens_details", "speed" }))
        return std::nullopt;
    if (!zeroIfPresent(usage, "cache_creation_input_tokens")
        || !zeroIfPresent(usage, "cache_read_input_tokens"))
        return std::nullopt;
    if (!zeroObjectIfPresent(usage, "cache_creation")
        || !zeroObjectIfPresent(usage, "server_tool_use"))
        return std::nullopt;
    // iterations passes only when absent or an empty array.
    if (const Json* iterations = member(usage, "iterations");
        iterations != nullptr && !(iterations->is_array() && iterations->empty()))
        return std::nullopt;
    if (!detailWithin(usage, "output_tokens_details", "thinking_tokens", counts.output))
        return std::nullopt;
    for (const auto& [key, expected] :
        std::array<std::pair<std::string_view, std::string_view>, 3> {
            { { "service_tier", "standard" }, { "speed", "standard" },
                { "inference_geo", "global" } } }) {
        const Json* value = member(usage, key);
        if (value != nullptr && !isString(value, expected))
            return std::nullopt;
    }
    return counts;
}

static std::optional<TokenCounts> openAIUsage(
    const Json& answer, const Json& usage, TokenCounts counts)
{
    // OpenAI's tier is read from the answer itself, not from the usage object, and must be
    // "default".
    if (!isString(member(answer, "service_tier"), "default"))
        return std::nullopt;
    if (!namesWithin(usage,
            { "input_tokens", "output_tokens", "input_tokens_details", "output_tokens_details",
                "total_tokens" }))
        return std::nullopt;
    if (const Json* input = member(usage, "input_tokens_details"); input != nullptr) {
        if (!input->is_object()
            || !namesWithin(
                *input, { "cached_tokens", "cache_write_tokens", "cache_write_tokens_details" }))
            return std::nullopt;
        if (!zeroIfPresent(*input, "cache_write_tokens")
            || !zeroObjectIfPresent(*input, "cache_write_tokens_details"))
            return std::nullopt;
        // Cached input is allowed but cannot exceed the input count: 800 cached tokens of 1,000
        // input pass.
        if (const Json* cached = member(*input, "cached_tokens"); cached != nullptr) {
            const auto counted = count(cached, maxTokens);
            if (!counted || *counted > counts.input)
                return std::nullopt;
        }
    }
    if (!detailWithin(usage, "output_tokens_details", "reasoning_tokens", counts.output))
        return std::nullopt;
    if (const Json* total = member(usage, "total_tokens"); total != nullptr) {
        // The bound is 2 * maxTokens because the total sums two counts, each within maxTokens; it
        // must equal input plus output exactly, e.g. 1,000 + 200 = 1,200.
        const auto counted = count(total, 2 * maxTokens);
        if (!counted || *counted != counts.input + counts.output)
            return std::nullopt;
    }
    return counts;
}

std::optional<TokenCounts> ProviderRequest::usage(
    std::string_view body, AIProvider provider, std::optional<std::string_view> model)
{
    // Gemini bodies go to CoachRequest::usage without the size check below.
    if (provider == AIProvider::gemini)
        return CoachRequest::usage(body);
    if (body.size() >= maxBodyBytes)
        return std::nullopt;
    const std::optional<Json> answer = answerWithObject(body, "usage");
    if (!answer)
        return std::nullopt;
    // Dereferenced without a check because answerWithObject was asked for an answer with a "usage"
    // object.
    const Json& usage = *member(*answer, "usage");
    const auto input = count(member(usage, "input_tokens"), maxTokens);
    const auto output = count(member(usage, "output_tokens"), maxTokens);
    if (!input || !output)
        return std::nullopt;
    const TokenCounts counts { .input = *input, .output = *output };
    if (provider == AIProvider::anthropic)
        return anthropicUsage(usage, counts, model);
    // Every provider other than Gemini and Anthropic reaches the OpenAI checks.
    return openAIUsage(*answer, usage, counts);
}

} // namespace norvail
