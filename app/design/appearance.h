#pragma once

#include "app/design/palette.h"
#include "app/values/appearance.h"

#include <optional>

namespace norvail {

// The scheme an appearance imposes; nothing for system, which follows the desktop.
[[nodiscard]] std::optional<ColorScheme> scheme(Appearance appearance) noexcept;

// The artwork a choice shows while the desktop's scheme is `systemScheme`: the fixed choices
// give their own artwork, system gives the one matching the desktop.
[[nodiscard]] WindowIconArtwork artwork(WindowIconChoice choice, ColorScheme systemScheme) noexcept;

} // namespace norvail
