/*
 * Chooses the Qt platform plugin to request from two environment values.
 */
#include "app/shell/platform_choice.h"

namespace norvail {

std::optional<std::string> preferredPlatform(
    std::optional<std::string> qpaPlatform, std::optional<std::string> display)
{
    // A non-empty QT_QPA_PLATFORM is the user's own choice and stands.
    if (qpaPlatform && !qpaPlatform->empty())
        return std::nullopt;
    if (!display || display->empty())
        return std::nullopt;
    return "xcb";
}

} // namespace norvail
