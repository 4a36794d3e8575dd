/*
 * Shows a symbol alone as a pixmap in its tint's colour, and redraws it whenever the symbol, the
 * tint or the palette changes; each redraw also refreshes the "symbol" property.
 */
#include "app/design/symbol_mark.h"

#include <QEvent>

namespace norvail {

SymbolMark::SymbolMark(Symbol symbol, int size, Tint tint, QWidget* parent)
    : QLabel(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_tint(tint)
{
    draw();
}

void SymbolMark::setSymbol(Symbol symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    draw();
}

void SymbolMark::setTint(Tint tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    draw();
}

void SymbolMark::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A palette change may mean the scheme changed, so the tint's colour is looked up again.
    if (event->type() == QEvent::PaletteChange)
        draw();
}

void SymbolMark::draw()
{
    const std::string_view name = systemName(m_symbol);
    setProperty("symbol", QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    setPixmap(SymbolIcon::pixmap(
        m_symbol, m_size, Palette::of(*this).color(m_tint), devicePixelRatioF()));
}

} // namespace norvail

#include "moc_symbol_mark.cpp"
