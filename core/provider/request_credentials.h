#pragma once

#include <string_view>

// The checks every provider request makes on what the consultant typed before any of it goes
// into a header or a URL.
namespace norvail {

// 1 to 4,096 bytes of printable ASCII (U+0021 to U+007E, so no space, tab or line break).
[[nodiscard]] bool isValidAPIKey(std::string_view key) noexcept;

// 1 to 127 bytes of ASCII letters, digits, "-", ".", "_" and ":". A slash or a space is refused,
// so a model id with a path prefix never reaches a URL.
[[nodiscard]] bool isValidModelID(std::string_view model) noexcept;

// The stricter rule of the Gemini endpoint, whose URL path carries the model id: 1 to 99
// characters of ASCII letters, digits, "-", "." and "_" (no colon).
[[nodiscard]] bool isValidGeminiModelID(std::string_view model) noexcept;

// "wrkspc_" followed by at least one ASCII letter or digit and nothing else, at most 128 bytes
// in all.
[[nodiscard]] bool isValidWorkspaceID(std::string_view workspaceID) noexcept;

} // namespace norvail
