#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {
struct OpportunityState;
}

// Shared by the direct reader and writer of the stored record, and seen by their tests.
namespace norvail::opportunity_state_detail {

// The direct paths alone: nothing where they leave the text or the record to the generic path
// (any error, and the rare forms they do not take).
[[nodiscard]] std::optional<OpportunityState> readDirectly(std::string_view text);
[[nodiscard]] std::optional<std::string> writeDirectly(const OpportunityState& state);

// The length of the well-formed UTF-8 sequence starting at `p` (a byte of 0x80 or above), or 0
// when it is not one: the same table the JSON library applies (no overlong forms, no
// surrogates, nothing past U+10FFFF).
[[nodiscard]] inline std::size_t utf8SequenceLength(
    const unsigned char* p, const unsigned char* end) noexcept
{
    auto continuation = [](unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return c >= low && c <= high;
    };
    const std::ptrdiff_t available = end - p;
    const unsigned char lead = p[0];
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

} // namespace norvail::opportunity_state_detail
