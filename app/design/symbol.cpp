/*
 * Maps each Symbol to a system-style name and an SVG resource, and renders those SVGs as tinted
 * pixmaps and icons. One constexpr table holds both names, and a compile-time check proves that
 * row i holds the symbol whose value is i, so a lookup is a plain index. pixmap renders an SVG at
 * the requested size and device pixel ratio, recolours its coverage, and keeps the result in
 * QPixmapCache under a key built from all four inputs. icon gathers the 1x and 2x pixmaps into one
 * QIcon.
 */
#include "app/design/symbol.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <array>
#include <utility>

namespace norvail {

namespace {

struct SymbolRow {
    Symbol symbol;
    std::string_view systemName;
    // Path below the icons folder; scripts/copy-icons copies exactly the files named here.
    std::string_view file;
};

} // namespace

static constexpr std::array symbolTable = {
    SymbolRow { Symbol::quoteBubble, "quote.bubble", "outline/message-2" },
    SymbolRow { Symbol::docText, "doc.text", "outline/file-text" },
    SymbolRow { Symbol::waveform, "waveform", "outline/waveform" },
    SymbolRow { Symbol::waveformSlash, "waveform.slash", "outline/volume-off" },
    SymbolRow { Symbol::checkmarkSeal, "checkmark.seal", "outline/rosette-discount-check" },
    SymbolRow {
        Symbol::sliderHorizontal3, "slider.horizontal.3", "outline/adjustments-horizontal" },
    SymbolRow { Symbol::textBubble, "text.bubble", "outline/message" },
    SymbolRow { Symbol::person2, "person.2", "outline/users" },
    SymbolRow { Symbol::person2Fill, "person.2.fill", "outline/users-group" },
    SymbolRow { Symbol::personFill, "person.fill", "filled/user" },
    SymbolRow { Symbol::flag, "flag", "outline/flag" },
    SymbolRow { Symbol::plus, "plus", "outline/plus" },
    SymbolRow {
        Symbol::rectangleOnRectangle, "rectangle.on.rectangle", "outline/picture-in-picture" },
    SymbolRow { Symbol::playRectangle, "play.rectangle", "outline/movie" },
    SymbolRow { Symbol::playFill, "play.fill", "filled/player-play" },
    SymbolRow { Symbol::pauseFill, "pause.fill", "filled/player-pause" },
    SymbolRow { Symbol::arrowUpRight, "arrow.up.right", "outline/arrow-up-right" },
    SymbolRow { Symbol::pin, "pin", "outline/pin" },
    SymbolRow { Symbol::pinFill, "pin.fill", "filled/pin" },
    SymbolRow { Symbol::docOnDoc, "doc.on.doc", "outline/copy" },
    SymbolRow { Symbol::checkmark, "checkmark", "outline/check" },
    SymbolRow { Symbol::bellSlash, "bell.slash", "outline/bell-off" },
    SymbolRow { Symbol::bellSlashFill, "bell.slash.fill", "filled/bell-x" },
    SymbolRow { Symbol::arrowClockwise, "arrow.clockwise", "outline/rotate-clockwise" },
    SymbolRow { Symbol::arrowCounterclockwise, "arrow.counterclockwise", "outline/rotate" },
    SymbolRow { Symbol::photoBadgeExclamationmark, "photo.badge.exclamationmark",
        "outline/photo-exclamation" },
    SymbolRow {
        Symbol::exclamationmarkTriangle, "exclamationmark.triangle", "outline/alert-triangle" },
    SymbolRow { Symbol::exclamationmarkCircle, "exclamationmark.circle", "outline/alert-circle" },
    SymbolRow { Symbol::exclamationmarkBubble, "exclamationmark.bubble", "outline/message-report" },
    SymbolRow { Symbol::checkmarkCircle, "checkmark.circle", "outline/circle-check" },
    SymbolRow { Symbol::checkmarkCircleFill, "checkmark.circle.fill", "filled/circle-check" },
    SymbolRow { Symbol::xmarkCircle, "xmark.circle", "outline/circle-x" },
    SymbolRow {
        Symbol::arrowUturnBackwardCircle, "arrow.uturn.backward.circle", "outline/arrow-back-up" },
    SymbolRow { Symbol::circleDotted, "circle.dotted", "outline/circle-dotted" },
    SymbolRow { Symbol::circleFill, "circle.fill", "filled/circle" },
    SymbolRow { Symbol::checkmarkShield, "checkmark.shield", "outline/shield-check" },
    SymbolRow { Symbol::dollarsignCircle, "dollarsign.circle", "outline/coin" },
    SymbolRow { Symbol::headphones, "headphones", "outline/headphones" },
    SymbolRow { Symbol::key, "key", "outline/key" },
    SymbolRow { Symbol::minusCircle, "minus.circle", "outline/circle-minus" },
    SymbolRow { Symbol::quoteOpening, "quote.opening", "outline/quote" },
    SymbolRow { Symbol::questionmarkCircle, "questionmark.circle", "outline/help-circle" },
};

// Evaluated at compile time: a throw reached during constant evaluation is not a constant
// expression, so a row out of place stops the build. The resulting array is also the span that
// allSymbols returns.
static constexpr std::array<Symbol, symbolTable.size()> symbolOrder = [] {
    std::array<Symbol, symbolTable.size()> order {};
    for (std::size_t index = 0; index < symbolTable.size(); ++index) {
        if (std::to_underlying(symbolTable[index].symbol) != static_cast<int>(index))
            throw "the symbol table must list every symbol in declaration order";
        order[index] = symbolTable[index].symbol;
    }
    return order;
}();

static const SymbolRow& row(Symbol symbol) noexcept
{
    // Precondition: the symbol must be one of the table's rows. The order check above guarantees
    // that its value is its index.
    return symbolTable[static_cast<std::size_t>(std::to_underlying(symbol))];
}

std::span<const Symbol> allSymbols() noexcept
{
    return symbolOrder;
}

std::string_view systemName(Symbol symbol) noexcept
{
    return row(symbol).systemName;
}

QString symbolResource(Symbol symbol)
{
    const std::string_view file = row(symbol).file;
    // For example, Symbol::plus gives ":/norvail/icons/outline/plus.svg".
    return QStringLiteral(":/norvail/icons/")
        + QString::fromLatin1(file.data(), static_cast<qsizetype>(file.size()))
        + QStringLiteral(".svg");
}

namespace SymbolIcon {

static QString cacheKey(Symbol symbol, int size, const QColor& color, qreal ratio)
{
    // Every input that changes the pixels is part of the key, so different sizes, colours and
    // scales never share an entry. The colour is written as hex ARGB, so alpha counts too.
    QString key = QStringLiteral("norvail-symbol:");
    key += QString::number(std::to_underlying(symbol));
    key += QLatin1Char(':');
    key += QString::number(size);
    key += QLatin1Char(':');
    key += QString::number(color.rgba(), 16);
    key += QLatin1Char(':');
    key += QString::number(ratio);
    return key;
}

static QPixmap render(Symbol symbol, int size, const QColor& color, qreal ratio)
{
    QSvgRenderer renderer(symbolResource(symbol));
    // A missing or unreadable resource, or a size of zero or less, yields a null pixmap.
    if (!renderer.isValid() || size <= 0)
        return {};
    // For example, size 16 at ratio 1.5 renders 24 device pixels square, which the ratio set below
    // shows back at 16 logical pixels.
    const int pixels = qRound(size * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // The SVGs draw in currentColor; keep their coverage and paint it in our colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Under SourceIn, each pixel takes the fill colour weighted by the alpha already there, so
        // anti-aliased edges stay soft in the new colour.
        painter.fillRect(image.rect(), color);
    }
    // The painter's block has ended, so the image is no longer being painted when it is converted.
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap pixmap(Symbol symbol, int size, const QColor& color, qreal ratio)
{
    const QString key = cacheKey(symbol, size, color, ratio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap rendered = render(symbol, size, color, ratio);
    // Null results are not cached, so a failed render is tried again on the next call.
    if (!rendered.isNull())
        QPixmapCache::insert(key, rendered);
    return rendered;
}

QIcon icon(Symbol symbol, int size, const QColor& color)
{
    QIcon result;
    // One pixmap per ratio lets QIcon choose the 2x pixmap on high-density screens.
    for (const qreal ratio : { 1.0, 2.0 })
        result.addPixmap(pixmap(symbol, size, color, ratio));
    return result;
}

} // namespace SymbolIcon

} // namespace norvail
