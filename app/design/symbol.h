#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <span>
#include <string_view>

namespace norvail {

// The symbols the screens draw, named after the system symbol each one stands for. One table
// in symbol.cpp maps each to the bundled SVG that draws it.
enum class Symbol {
    quoteBubble,
    docText,
    waveform,
    waveformSlash,
    checkmarkSeal,
    sliderHorizontal3,
    textBubble,
    person2,
    person2Fill,
    personFill,
    flag,
    plus,
    rectangleOnRectangle,
    playRectangle,
    playFill,
    pauseFill,
    arrowUpRight,
    pin,
    pinFill,
    docOnDoc,
    checkmark,
    bellSlash,
    bellSlashFill,
    arrowClockwise,
    arrowCounterclockwise,
    photoBadgeExclamationmark,
    exclamationmarkTriangle,
    exclamationmarkCircle,
    exclamationmarkBubble,
    checkmarkCircle,
    checkmarkCircleFill,
    xmarkCircle,
    arrowUturnBackwardCircle,
    circleDotted,
    circleFill,
    checkmarkShield,
    dollarsignCircle,
    headphones,
    key,
    minusCircle,
    quoteOpening,
    questionmarkCircle,
};

// Every symbol, in declaration order.
[[nodiscard]] std::span<const Symbol> allSymbols() noexcept;

// The system symbol name a symbol stands for ("quote.bubble").
[[nodiscard]] std::string_view systemName(Symbol symbol) noexcept;

// The embedded SVG that draws a symbol (":/norvail/icons/outline/message-2.svg").
[[nodiscard]] QString symbolResource(Symbol symbol);

// Symbol images: the SVG rendered at the device pixel ratio and tinted in one colour, kept in
// Qt's pixmap cache per symbol, size, colour and ratio.
namespace SymbolIcon {

// A square image `size` logical pixels wide in `color`; a null pixmap when the SVG cannot be
// read.
[[nodiscard]] QPixmap pixmap(Symbol symbol, int size, const QColor& color, qreal ratio = 1.0);

// An icon of the symbol in `color`, with images at ratio 1 and 2.
[[nodiscard]] QIcon icon(Symbol symbol, int size, const QColor& color);

} // namespace SymbolIcon

} // namespace norvail
