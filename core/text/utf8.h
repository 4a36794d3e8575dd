#pragma once

#include <cstddef>
#include <string_view>

// The one check of well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF), used wherever text is validated byte by byte.
namespace norvail {

// The length of the well-formed UTF-8 sequence starting at `p` (1 to 4 bytes), or 0 when the
// bytes from `p` on (up to `end`, which must lie past `p`) do not start one.
[[nodiscard]] inline std::size_t utf8SequenceLength(
    const unsigned char* p, const unsigned char* end) noexcept
{
    const auto continuation = [](unsigned char c, unsigned char low = 0x80,
                                  unsigned char high = 0xBF) { return c >= low && c <= high; };
    const std::ptrdiff_t available = end - p;
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return available >= 2 && continuation(p[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3)
            return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(p[1], low, high) && continuation(p[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4)
            return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(p[1], low, high) && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

// Every byte is below 0x80. ASCII text is its own NFC form and each of its bytes is one
// character (CR LF aside), so callers may skip ICU for it.
[[nodiscard]] inline bool isAscii(std::string_view text) noexcept
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Every byte of `text` belongs to a well-formed UTF-8 sequence.
[[nodiscard]] inline bool isValidUTF8(std::string_view text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const std::size_t length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

} // namespace norvail
