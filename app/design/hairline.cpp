/*
 * Draws a one-pixel divider whose colour is read from the palette on each paint.
 */
#include "app/design/hairline.h"

#include "app/design/palette.h"

#include <QPainter>

namespace norvail {

Hairline::Hairline(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
{
    // A fixed thickness with an Expanding policy along the line lets layouts stretch it only
    // lengthwise.
    if (orientation == Qt::Vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::of(*this).border());
}

} // namespace norvail

#include "moc_hairline.cpp"
