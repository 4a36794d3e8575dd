#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvail {

// A provider request as the core builds it: the application sends it unchanged over its own
// HTTP client (no redirects, cookies or cache). Builders only put checked values into the URL
// and the headers.
struct HTTPRequest {
    std::string method;
    std::string url;
    // In the order they were set; names are unique (case-insensitively).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Seconds before the request is abandoned.
    double timeout = 60;

    friend bool operator==(const HTTPRequest&, const HTTPRequest&) = default;
};

// Whether two header names are the same: ASCII-case-insensitively, as in HTTP.
[[nodiscard]] bool sameHeaderName(std::string_view a, std::string_view b) noexcept;

// Whether `text` may stand in a header line: no CR, LF or NUL.
[[nodiscard]] bool isHeaderSafe(std::string_view text) noexcept;

// Sets `name` to `value`, replacing an earlier value of the same name (names compare
// ASCII-case-insensitively, as in HTTP). Both must be free of CR, LF and NUL; that is checked by
// an assert, callers validate outside input first.
void setHeader(HTTPRequest& request, std::string_view name, std::string_view value);

// The value of header `name` (ASCII-case-insensitive), or nothing.
[[nodiscard]] std::optional<std::string> headerValue(
    const HTTPRequest& request, std::string_view name);

} // namespace norvail
