#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {

// What the consultant is told when a chosen brief file cannot be used.
inline constexpr std::string_view briefReadFailedText
    = "Could not read this file. Use a UTF-8 text brief smaller than 256 KB.";

// The text of a lead brief file: a regular file (never a pipe or device, which are not even
// waited on) of at most 262,144 bytes, of a text type, in valid UTF-8. Nothing otherwise.
[[nodiscard]] std::optional<std::string> readBriefFile(const std::filesystem::path& path);

} // namespace norvail
