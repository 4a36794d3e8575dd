#include "app/design/surface.h"

#include "app/design/palette.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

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

// The card as one rounded shape, filled and outlined: drawn whole only for a card too small to
// have straight sides, and clipped to the corners otherwise.
static void paintRounded(QPainter& painter, const QRect& bounds, const Palette& colors)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(bounds), surfaceRadius, surfaceRadius);
    painter.fillPath(card, colors.card());
    // A one-pixel stroke centred half a pixel inside the edge lies wholly inside the card.
    QPen hairline(colors.border(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    hairline.setMiterLimit(10);
    painter.setPen(hairline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(
        QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5), surfaceRadius - 0.5, surfaceRadius - 0.5);
}

void Surface::paintEvent(QPaintEvent* event)
{
    const Palette colors = Palette::of(*this);
    QPainter painter(this);
    const QRect bounds = rect();
    const int corner = qCeil(surfaceRadius);
    // At a fractional scale the straight sides end inside device pixels, which only the shape
    // covers as it should.
    const qreal ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
    if (bounds.width() < 2 * corner || bounds.height() < 2 * corner || ratio != std::round(ratio)) {
        paintRounded(painter, bounds, colors);
        return;
    }
    // The raster engine hands a fill of many spans to its thread pool and waits for it, which
    // costs more than the fill of a card: the card is drawn in bands of a few rows. Along the
    // straight sides the shape covers whole pixels, so rectangles draw there exactly what the
    // shape would; only the corners need the shape itself.
    const int width = bounds.width();
    const int height = bounds.height();
    const QRect exposed = event->rect() & bounds;
    const auto band = [&](int top, int bottom) {
        const bool cornerRows = top < corner || bottom > height - corner;
        if (cornerRows) {
            for (const int left : { 0, width - corner }) {
                const QRect square = QRect(left, top, corner, bottom - top) & exposed;
                if (square.isEmpty())
                    continue;
                painter.save();
                painter.setClipRect(square, Qt::IntersectClip);
                paintRounded(painter, bounds, colors);
                painter.restore();
            }
            const QRect side(corner, top, width - 2 * corner, bottom - top);
            painter.fillRect(side, colors.card());
            if (top == 0)
                painter.fillRect(QRect(corner, 0, width - 2 * corner, 1), colors.border());
            if (bottom == height)
                painter.fillRect(QRect(corner, height - 1, width - 2 * corner, 1), colors.border());
            return;
        }
        painter.fillRect(QRect(0, top, width, bottom - top), colors.card());
        painter.fillRect(QRect(0, top, 1, bottom - top), colors.border());
        painter.fillRect(QRect(width - 1, top, 1, bottom - top), colors.border());
    };
    // Band edges fall on the corners' edges, so no band mixes corner and side rows. A band holds
    // as many device rows at any scale.
    const int cornerBand = std::max(2, static_cast<int>(11 / ratio));
    const int sideBand = std::max(2, static_cast<int>(16 / ratio));
    int top = exposed.top();
    while (top <= exposed.bottom()) {
        int bottom = 0;
        if (top < corner)
            bottom = std::min(top + cornerBand, corner);
        else if (top < height - corner)
            bottom = std::min(top + sideBand, height - corner);
        else
            bottom = std::min(top + cornerBand, height);
        band(top, std::min(bottom, exposed.bottom() + 1));
        top = bottom;
    }
}

void Surface::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QFrame::changeEvent(event);
}

} // namespace norvail

#include "moc_surface.cpp"
