#include "app/design/symbol_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace norvail {

static constexpr int symbolGap = 6;

SymbolLabel::SymbolLabel(Symbol symbol, int symbolSize, const QString& text, const QFont& font,
    Tint tint, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_icon(new QLabel(this))
    , m_text(new TintedLabel(text, font, tint, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(symbolGap);
    m_text->setWrapping(true);
    // The text starts at the top of whatever height it is given, and the symbol stands in the
    // middle of its first line.
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_icon->setContentsMargins(
        0, std::max(0, (QFontMetrics(font).lineSpacing() - symbolSize) / 2), 0, 0);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The text takes its colour from the scheme on every palette change; the symbol follows it.
    m_text->installEventFilter(this);
    drawSymbol();
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setText(const QString& text)
{
    m_text->setText(text);
}

void SymbolLabel::setTint(Tint tint)
{
    if (tint == m_text->tint())
        return;
    m_text->setTint(tint);
    drawSymbol();
}

void SymbolLabel::setSymbol(Symbol symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    drawSymbol();
}

bool SymbolLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_text && event->type() == QEvent::PaletteChange)
        drawSymbol();
    return QWidget::eventFilter(watched, event);
}

void SymbolLabel::drawSymbol()
{
    const std::string_view name = systemName(m_symbol);
    setProperty("symbol", QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    m_icon->setPixmap(
        SymbolIcon::pixmap(m_symbol, m_symbolSize, m_text->textColor(), devicePixelRatioF()));
}

} // namespace norvail

#include "moc_symbol_label.cpp"
