/*
 * Paints a one-pixel-high strip across its full width in the palette's border colour, read afresh
 * on each paint.
 */
#include "app/screens/coach/hairline.h"

#include "app/design/palette.h"

#include <QPainter>

namespace norvail {

Hairline::Hairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Palette::of(*this).border());
}

} // namespace norvail
