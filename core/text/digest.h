#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvail {

// FNV-1a 64-bit over the UTF-8 bytes of `text`.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view text) noexcept;

// The digest as lower-case hexadecimal without leading zeros (1 to 16 digits).
[[nodiscard]] std::string fnv1a64Hex(std::string_view text);

} // namespace norvail
