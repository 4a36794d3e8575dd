#pragma once

#include <QColor>

#include <cstdint>

class QWidget;

namespace norvail {

// The colour scheme a palette, a window or a setting stands for.
enum class ColorScheme { light, dark };

// The Palette colours text, symbols and pills are drawn in. `secondaryStyle` is the
// hierarchical secondary foreground, not the secondary colour.
enum class Tint { ink, secondary, subtle, orange, blue, green, secondaryStyle };

// An opaque sRGB colour from a 24-bit value 0xRRGGBB.
[[nodiscard]] QColor colorFromHex(std::uint32_t hex) noexcept;

// The colour set of one colour scheme. Colours are computed on each access from the one flag, so
// a palette is rebuilt wherever it is needed instead of being kept.
class Palette {
public:
    explicit constexpr Palette(ColorScheme scheme) noexcept
        : m_dark(scheme == ColorScheme::dark)
    {
    }

    // The palette of the scheme a widget is drawn in: dark when the Window colour of the
    // widget's palette is dark.
    [[nodiscard]] static Palette of(const QWidget& widget) noexcept;

    [[nodiscard]] constexpr bool dark() const noexcept { return m_dark; }
    [[nodiscard]] constexpr ColorScheme scheme() const noexcept
    {
        return m_dark ? ColorScheme::dark : ColorScheme::light;
    }

    [[nodiscard]] QColor background() const noexcept;
    [[nodiscard]] QColor card() const noexcept;
    [[nodiscard]] QColor strip() const noexcept;
    [[nodiscard]] QColor ink() const noexcept;
    [[nodiscard]] QColor secondary() const noexcept;
    [[nodiscard]] QColor subtle() const noexcept;
    // Hairlines: ink at 10 % (light) or 8 % (dark).
    [[nodiscard]] QColor border() const noexcept;
    [[nodiscard]] QColor blue() const noexcept;
    [[nodiscard]] QColor orange() const noexcept;
    [[nodiscard]] QColor green() const noexcept;
    [[nodiscard]] QColor sand() const noexcept;
    [[nodiscard]] QColor sky() const noexcept;
    [[nodiscard]] QColor field() const noexcept;
    // The hierarchical "secondary" foreground (ink at 55 %), not the secondary colour above.
    [[nodiscard]] QColor secondaryStyle() const noexcept;
    // The colour a tint stands for in this scheme.
    [[nodiscard]] QColor color(Tint tint) const noexcept;

private:
    bool m_dark;
};

// Makes `scheme` the look of every window of the process: the Fusion-based Norvail style and an
// application palette built from Palette. Qt then sends PaletteChange to every widget.
void applyScheme(ColorScheme scheme);

} // namespace norvail
