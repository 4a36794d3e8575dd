#pragma once

#include "core/json/json_coding.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace norvail::detail {

// The largest count any provider may report for one side of one answer.
inline constexpr std::int64_t maxTokens = 1'048'576;

// A reported count: a whole JSON number (5.0 counts as 5) within 0 … `limit`; nothing for an
// absent value, null, text, a Boolean, a fraction, an object or an array.
[[nodiscard]] inline std::optional<std::int64_t> count(const Json* value, std::int64_t limit)
{
    if (value == nullptr)
        return std::nullopt;
    std::int64_t number = 0;
    try {
        number = JSONCoder<std::int64_t>::decode(*value);
    } catch (const JSONError&) {
        return std::nullopt;
    }
    if (number < 0 || number > limit)
        return std::nullopt;
    return number;
}

// The parsed answer `body` when it is a JSON object whose member `key` is an object too; nothing
// otherwise. Never throws.
[[nodiscard]] inline std::optional<Json> answerWithObject(
    std::string_view body, std::string_view key)
{
    Json answer;
    try {
        answer = parseJSON(body);
    } catch (const JSONError&) {
        return std::nullopt;
    }
    if (!answer.is_object())
        return std::nullopt;
    const Json* object = detail::member(answer, key);
    if (object == nullptr || !object->is_object())
        return std::nullopt;
    return answer;
}

} // namespace norvail::detail
