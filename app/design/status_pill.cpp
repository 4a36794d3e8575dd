/*
 * Draws a capsule holding short text in one colour over a faint fill of the same colour. The
 * colour is looked up from the widget's palette on each paint rather than stored, so a palette
 * change needs only a repaint. The setters skip unchanged values, and only a text change asks for
 * new geometry, since the tint does not change the size.
 */
#include "app/design/status_pill.h"

#include "app/design/app_type.h"
#include "app/design/palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace norvail {

static constexpr int pillTextSize = 11;
static constexpr int pillHorizontalPadding = 10;
static constexpr int pillVerticalPadding = 5;
static constexpr float pillFillOpacity = 0.1f;

StatusPill::StatusPill(const QString& text, std::optional<Tint> tint, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_tint(tint)
{
    setFont(AppType::body(pillTextSize, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void StatusPill::setTint(std::optional<Tint> tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

QColor StatusPill::effectiveColor() const
{
    return Palette::of(*this).color(m_tint.value_or(Tint::secondaryStyle));
}

QSize StatusPill::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(m_text), metrics.height())
        + QSize(2 * pillHorizontalPadding, 2 * pillVerticalPadding);
}

void StatusPill::paintEvent(QPaintEvent*)
{
    const QColor color = effectiveColor();
    QColor fill = color;
    // The fill scales the colour's own alpha. An opaque colour gives a fill alpha of 0.1, and the
    // secondary foreground at 55 % gives 0.055.
    fill.setAlphaF(color.alphaF() * pillFillOpacity);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // A radius of half the height makes both ends full semicircles.
    const qreal radius = area.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(area, radius, radius);
    painter.fillPath(capsule, fill);
    painter.setPen(color);
    painter.drawText(rect().adjusted(pillHorizontalPadding, pillVerticalPadding,
                         -pillHorizontalPadding, -pillVerticalPadding),
        Qt::AlignCenter, m_text);
}

void StatusPill::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace norvail

#include "moc_status_pill.cpp"
