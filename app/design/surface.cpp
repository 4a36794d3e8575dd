#include "app/design/surface.h"

#include "app/design/palette.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace norvail {

static constexpr int surfacePadding = 24;
static constexpr qreal surfaceRadius = 22;

Surface::Surface(QWidget* parent)
    : QFrame(parent)
    , m_content(new QVBoxLayout(this))
{
    m_content->setContentsMargins(surfacePadding, surfacePadding, surfacePadding, surfacePadding);
    m_content->setSpacing(0);
    setFrameShape(QFrame::NoFrame);
}

void Surface::paintEvent(QPaintEvent*)
{
    const Palette colors = Palette::of(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), surfaceRadius, surfaceRadius);
    painter.fillPath(card, colors.card());
    // A one-pixel stroke centred half a pixel inside the edge lies wholly inside the card.
    QPen hairline(colors.border(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    hairline.setMiterLimit(10);
    painter.setPen(hairline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), surfaceRadius - 0.5, surfaceRadius - 0.5);
}

void Surface::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QFrame::changeEvent(event);
}

} // namespace norvail

#include "moc_surface.cpp"
