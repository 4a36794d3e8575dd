#include "app/design/appearance.h"

#include <utility>

namespace norvail {

std::optional<ColorScheme> scheme(Appearance appearance) noexcept
{
    switch (appearance) {
    case Appearance::system:
        return std::nullopt;
    case Appearance::light:
        return ColorScheme::light;
    case Appearance::dark:
        return ColorScheme::dark;
    }
    std::unreachable();
}

DockIconArtwork artwork(DockIconChoice choice, ColorScheme systemScheme) noexcept
{
    switch (choice) {
    case DockIconChoice::system:
        return systemScheme == ColorScheme::dark ? DockIconArtwork::dark : DockIconArtwork::light;
    case DockIconChoice::light:
        return DockIconArtwork::light;
    case DockIconChoice::dark:
        return DockIconArtwork::dark;
    }
    std::unreachable();
}

} // namespace norvail
