#include "core/provider/gemini_usage.h"

#include "core/json/json_coding.h"
#include "core/provider/token_counts_detail.h"

#include <limits>

namespace norvail {

using detail::answerWithObject;
using detail::count;
using detail::maxTokens;
using detail::member;

// Absent reads as 0 (proto3 JSON leaves zero counts out); a present value must count.
static std::optional<std::int64_t> countOrZero(const Json& metadata, std::string_view key)
{
    const Json* value = member(metadata, key);
    if (value == nullptr)
        return 0;
    return count(value, std::numeric_limits<std::int64_t>::max());
}

std::optional<TokenCounts> CoachRequest::usage(std::string_view body)
{
    const std::optional<Json> answer = answerWithObject(body, "usageMetadata");
    if (!answer)
        return std::nullopt;
    const Json& metadata = *member(*answer, "usageMetadata");

    const auto prompt = countOrZero(metadata, "promptTokenCount");
    const auto candidates = countOrZero(metadata, "candidatesTokenCount");
    const auto thoughts = countOrZero(metadata, "thoughtsTokenCount");
    if (!prompt || !candidates || !thoughts || *prompt > maxTokens)
        return std::nullopt;
    // Both are at most INT64_MAX and not negative; the test avoids the overflow itself.
    if (*candidates > maxTokens || *thoughts > maxTokens - *candidates)
        return std::nullopt;
    return TokenCounts { .input = *prompt, .output = *candidates + *thoughts };
}

} // namespace norvail
