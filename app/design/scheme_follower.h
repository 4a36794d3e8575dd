#pragma once

#include "app/design/palette.h"

#include <functional>

class QWidget;

namespace norvail {

// Runs `apply` with the palette of the scheme `widget` is drawn in: now, and again each time a
// scheme change reaches the widget, for as long as the widget lives. For colours Qt does not
// redraw by itself: symbols made into pixmaps or icons, and colours set into a palette.
void followScheme(QWidget& widget, std::function<void(const Palette&)> apply);

} // namespace norvail
