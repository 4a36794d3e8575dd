#include "app/design/tinted_label.h"

#include <QEvent>

namespace norvail {

TintedLabel::TintedLabel(const QString& text, const QFont& font, Tint tint, QWidget* parent)
    : QLabel(parent)
    , m_tint(tint)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    QLabel::setText(text);
    applyTint();
}

void TintedLabel::setTint(Tint tint, qreal opacity)
{
    if (tint == m_tint && opacity == m_opacity)
        return;
    m_tint = tint;
    m_opacity = opacity;
    applyTint();
}

QColor TintedLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void TintedLabel::setText(const QString& text)
{
    if (text != QLabel::text())
        QLabel::setText(text);
}

void TintedLabel::setWrapping(bool wrap)
{
    setWordWrap(wrap);
    if (!wrap)
        return;
    // Still height-for-width: without it a layout gives the label the height of its size hint,
    // the text wrapped at a narrow width, and the surplus shows as a gap under the text.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TintedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applying)
        applyTint();
}

void TintedLabel::applyTint()
{
    m_applying = true;
    // The scheme is read from the window colour the label inherits, not from its own text.
    QColor color = Palette::of(*this).color(m_tint);
    color.setAlphaF(static_cast<float>(m_opacity));
    QPalette own = palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        own.setColor(group, QPalette::WindowText, color);
    setPalette(own);
    m_applying = false;
}

} // namespace norvail

#include "moc_tinted_label.cpp"
