#pragma once

#include <optional>
#include <string>

namespace norvail {

// The Qt platform plugin Norvail asks for: "xcb" when the user chose none (QT_QPA_PLATFORM
// unset or empty) and an X display is set (DISPLAY not empty) — on Wayland desktops that is
// XWayland, because the floating coach needs to stay above other windows, which native Wayland
// does not allow. Otherwise nothing: Qt's own choice stands.
[[nodiscard]] std::optional<std::string> preferredPlatform(
    std::optional<std::string> qpaPlatform, std::optional<std::string> display);

} // namespace norvail
