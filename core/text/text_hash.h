#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace norvail {

// The hash of a text for unordered containers keyed by `std::string` that are searched with a
// `std::string_view` (heterogeneous lookup, with `std::equal_to<>` as the key equality), so that
// a lookup builds no string.
struct TextHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view> {}(text);
    }
};

} // namespace norvail
