/*
 * Keeps a request's headers as an ordered list with case-insensitively unique names: `setHeader`
 * writes through `sameHeaderName`, and `headerValue` reads the first match.
 */
#include "core/provider/http_request.h"

#include <algorithm>
#include <cassert>

namespace norvail {

static char asciiLower(char c) noexcept
{
    // Maps only A to Z, independent of locale, so bytes outside ASCII compare unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameHeaderName(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return asciiLower(x) == asciiLower(y);
    });
}

bool isHeaderSafe(std::string_view text) noexcept
{
    // The explicit length of 3 keeps the NUL in the set; the bare literal would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void setHeader(HTTPRequest& request, std::string_view name, std::string_view value)
{
    // The assert vanishes under NDEBUG, so release builds rely on callers checking first.
    assert(isHeaderSafe(name) && isHeaderSafe(value) && "header text must be validated first");
    for (auto& [existing, existingValue] : request.headers) {
        // Replacing in place keeps the header's position and the first spelling of its name.
        if (sameHeaderName(existing, name)) {
            existingValue = std::string(value);
            return;
        }
    }
    request.headers.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> headerValue(const HTTPRequest& request, std::string_view name)
{
    for (const auto& [existing, value] : request.headers) {
        if (sameHeaderName(existing, name))
            return value;
    }
    return std::nullopt;
}

} // namespace norvail
