/*
 * Turns a light or dark colour scheme into fixed colours and into the application's Qt palette.
 * Palette::of picks the scheme from a widget's window colour, each named accessor returns one
 * colour per scheme, and color maps a Tint onto those accessors. applyScheme writes the colours
 * into the Active, Inactive and Disabled groups, installs NorvailStyle if it is not already the
 * application style, and then sets the palette.
 */
#include "app/design/palette.h"

#include "app/design/norvail_style.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <utility>

namespace norvail {

// Takes the lowest 24 bits as red, green and blue, eight bits each, with full opacity; any higher
// byte is ignored. For example, 0x123456 gives red 0x12, green 0x34 and blue 0x56.
QColor colorFromHex(std::uint32_t hex) noexcept
{
    return QColor::fromRgb(static_cast<int>((hex >> 16) & 0xFF),
        static_cast<int>((hex >> 8) & 0xFF), static_cast<int>(hex & 0xFF));
}

Palette Palette::of(const QWidget& widget) noexcept
{
    // A lightness below 0.5 counts as dark, so the scheme follows whatever palette the widget
    // carries, including one set by applyScheme; a window colour of exactly 0.5 counts as light.
    const bool dark = widget.palette().color(QPalette::Window).lightnessF() < 0.5;
    return Palette(dark ? ColorScheme::dark : ColorScheme::light);
}

QColor Palette::background() const noexcept
{
    return colorFromHex(m_dark ? 0x1F1E1D : 0xF5F3EE);
}
QColor Palette::card() const noexcept
{
    return colorFromHex(m_dark ? 0x2A2927 : 0xFFFFFF);
}
QColor Palette::strip() const noexcept
{
    return colorFromHex(m_dark ? 0x302F2C : 0xEBE8E0);
}
QColor Palette::ink() const noexcept
{
    return colorFromHex(m_dark ? 0xFAF9F5 : 0x1D1C1A);
}
QColor Palette::secondary() const noexcept
{
    return colorFromHex(m_dark ? 0xB5B2A8 : 0x5C5A55);
}
QColor Palette::subtle() const noexcept
{
    return colorFromHex(m_dark ? 0xA09D94 : 0x67645E);
}
QColor Palette::blue() const noexcept
{
    return colorFromHex(m_dark ? 0x8FB0FF : 0x2457D6);
}
QColor Palette::orange() const noexcept
{
    return colorFromHex(m_dark ? 0xFFA978 : 0x98431C);
}
QColor Palette::green() const noexcept
{
    return colorFromHex(m_dark ? 0x8FBFAE : 0x3B6958);
}
QColor Palette::sand() const noexcept
{
    return colorFromHex(m_dark ? 0x35302A : 0xEFE6D6);
}
QColor Palette::sky() const noexcept
{
    return colorFromHex(m_dark ? 0x262D33 : 0xDFE8EE);
}
QColor Palette::field() const noexcept
{
    return colorFromHex(m_dark ? 0x201F1D : 0xF8F6F1);
}

QColor Palette::border() const noexcept
{
    // Ink at partial alpha, so the border blends with whatever it lies on; the dark scheme uses
    // 0.08 and the light scheme 0.10.
    QColor color = ink();
    color.setAlphaF(m_dark ? 0.08f : 0.10f);
    return color;
}

QColor Palette::secondaryStyle() const noexcept
{
    // Ink at 0.55 alpha in both schemes, unlike secondary, which is an opaque colour.
    QColor color = ink();
    color.setAlphaF(0.55f);
    return color;
}

QColor Palette::color(Tint tint) const noexcept
{
    switch (tint) {
    case Tint::ink:
        return ink();
    case Tint::secondary:
        return secondary();
    case Tint::subtle:
        return subtle();
    case Tint::orange:
        return orange();
    case Tint::blue:
        return blue();
    case Tint::green:
        return green();
    case Tint::secondaryStyle:
        return secondaryStyle();
    }
    std::unreachable();
}

void applyScheme(ColorScheme scheme)
{
    const Palette colors(scheme);
    QPalette palette;
    // Active and Inactive get the same colours, so an unfocused window looks the same as a focused
    // one.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, colors.background());
        palette.setColor(group, QPalette::Base, colors.field());
        palette.setColor(group, QPalette::AlternateBase, colors.strip());
        palette.setColor(group, QPalette::Text, colors.ink());
        palette.setColor(group, QPalette::WindowText, colors.ink());
        palette.setColor(group, QPalette::ButtonText, colors.ink());
        palette.setColor(group, QPalette::Button, colors.strip());
        palette.setColor(group, QPalette::Highlight, colors.blue());
        palette.setColor(group, QPalette::HighlightedText, colors.background());
        palette.setColor(group, QPalette::Link, colors.blue());
        palette.setColor(group, QPalette::PlaceholderText, colors.secondaryStyle());
        palette.setColor(group, QPalette::ToolTipBase, colors.card());
        palette.setColor(group, QPalette::ToolTipText, colors.ink());
        palette.setColor(group, QPalette::Light, colors.card());
        palette.setColor(group, QPalette::Midlight, colors.strip());
        palette.setColor(group, QPalette::Mid, colors.subtle());
        palette.setColor(group, QPalette::Dark, colors.secondary());
        palette.setColor(group, QPalette::Shadow, colors.ink());
    }
    // Disabled controls keep the scheme's colours at reduced strength.
    palette.setColor(QPalette::Disabled, QPalette::Window, colors.background());
    palette.setColor(QPalette::Disabled, QPalette::Base, colors.field());
    palette.setColor(QPalette::Disabled, QPalette::Button, colors.strip());
    // Disabled text of all three kinds uses the translucent secondaryStyle colour rather than an
    // opaque one.
    for (const QPalette::ColorRole role :
        { QPalette::Text, QPalette::WindowText, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, colors.secondaryStyle());
    palette.setColor(QPalette::Disabled, QPalette::Highlight, colors.secondary());
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, colors.secondaryStyle());

    // The style is installed only when it is absent, so calling applyScheme again to switch
    // schemes changes only the palette and keeps the existing style object.
    if (qobject_cast<NorvailStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new NorvailStyle); // QApplication takes ownership
    // Palette::of later reads the Window colour set here to decide between the two schemes.
    QApplication::setPalette(palette);
}

} // namespace norvail
