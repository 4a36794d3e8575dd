#pragma once

#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace norvail::test {

// The first occurrence of `needle` in `text` that starts and ends on cluster boundaries, found
// by checking every occurrence one by one, each search starting again at the next byte: the
// plain reading of the rule, against which the cluster search is compared and measured.
inline std::optional<std::size_t> firstOccurrenceOnBoundaries(
    std::string_view text, std::string_view needle)
{
    if (needle.empty())
        return std::nullopt;
    const std::vector<std::size_t> bounds = graphemeBoundaries(text);
    const auto isBoundary = [&](std::size_t offset) {
        return std::binary_search(bounds.begin(), bounds.end(), offset);
    };
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, at + 1)) {
        if (isBoundary(at) && isBoundary(at + needle.size()))
            return at;
    }
    return std::nullopt;
}

} // namespace norvail::test
