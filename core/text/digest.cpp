/*
 * Hashes text with FNV-1a 64: each byte is XORed into the state, which is then multiplied by the
 * prime; the hex form drops leading zeros.
 */
#include "core/text/digest.h"

#include <fmt/format.h>

namespace norvail {

std::uint64_t fnv1a64(std::string_view text) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string fnv1a64Hex(std::string_view text)
{
    return fmt::format("{:x}", fnv1a64(text));
}

} // namespace norvail
