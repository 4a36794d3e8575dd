#pragma once

#include "core/json/json_coding.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace norvail::detail {

// Whether `value` is one of the texts in `list`.
[[nodiscard]] inline bool isOneOf(std::string_view value, const auto& list)
{
    return std::ranges::find(list, value) != list.end();
}

// Whether `value` is present and is the text `expected`.
[[nodiscard]] inline bool isString(const Json* value, std::string_view expected)
{
    return value != nullptr && value->is_string()
        && value->get_ref<const std::string&>() == expected;
}

} // namespace norvail::detail
