#pragma once

#include "core/json/json_coding.h"

#include <cstdint>
#include <optional>

namespace norvail::tokencountsdetail {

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

[[nodiscard]] inline const Json* member(const Json& object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace norvail::tokencountsdetail
