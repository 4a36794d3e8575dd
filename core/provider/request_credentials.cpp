#include "core/provider/request_credentials.h"

#include <algorithm>

namespace norvail {

static bool isASCIILetterOrDigit(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

static bool isGeminiModelCharacter(char c) noexcept
{
    return isASCIILetterOrDigit(c) || c == '-' || c == '.' || c == '_';
}

bool isValidAPIKey(std::string_view key) noexcept
{
    // Any byte of a multi-byte UTF-8 sequence is 0x80 or more, so checking bytes checks scalars.
    return !key.empty() && key.size() <= 4'096
        && std::ranges::all_of(key, [](char c) { return c >= '\x21' && c <= '\x7e'; });
}

bool isValidModelID(std::string_view model) noexcept
{
    return !model.empty() && model.size() <= 127
        && std::ranges::all_of(model, [](char c) { return isGeminiModelCharacter(c) || c == ':'; });
}

bool isValidGeminiModelID(std::string_view model) noexcept
{
    // Only ASCII passes the character test, and every ASCII character here is one character.
    return !model.empty() && model.size() <= 99
        && std::ranges::all_of(model, isGeminiModelCharacter);
}

bool isValidWorkspaceID(std::string_view workspaceID) noexcept
{
    constexpr std::string_view prefix = "wrkspc_";
    if (!workspaceID.starts_with(prefix) || workspaceID.size() <= prefix.size()
        || workspaceID.size() > 128)
        return false;
    return std::ranges::all_of(workspaceID.substr(prefix.size()), isASCIILetterOrDigit);
}

} // namespace norvail
