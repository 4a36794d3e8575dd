#pragma once

class QScrollArea;
class QVBoxLayout;

namespace norvail {

// Gives `scroll` the canvas every workspace page is placed on: as wide as the viewport and as
// tall as its page at that width, with a centred column of at most 1120 and 32 on every side.
// The page's widgets go into the returned column.
//
// A page only grows or shrinks at its foot, so the canvas and column keep what they have drawn
// when they are resized: a transcript line landing below the visible part repaints nothing
// that the reader sees.
[[nodiscard]] QVBoxLayout* makePageCanvas(QScrollArea& scroll);

} // namespace norvail
