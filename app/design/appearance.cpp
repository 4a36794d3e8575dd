/*
 * Maps the appearance and window-icon choices to what they impose; the system choices defer to the
 * desktop, giving no scheme for appearance and the desktop's own scheme for the icon.
 */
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
    // Reached only for a value outside the enumeration.
    std::unreachable();
}

WindowIconArtwork artwork(WindowIconChoice choice, ColorScheme systemScheme) noexcept
{
    switch (choice) {
    case WindowIconChoice::system:
        return systemScheme == ColorScheme::dark ? WindowIconArtwork::dark
                                                 : WindowIconArtwork::light;
    case WindowIconChoice::light:
        return WindowIconArtwork::light;
    case WindowIconChoice::dark:
        return WindowIconArtwork::dark;
    }
    std::unreachable();
}

} // namespace norvail
