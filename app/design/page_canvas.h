#pragma once

#include <QRect>
#include <QScrollBar>

class QScrollArea;
class QVBoxLayout;

namespace norvail {

// The page area's vertical scroll bar. A change of range or value repaints only the stretch its
// handle leaves and the stretch it comes to, and nothing when the handle stays on the same
// pixels: on a page thousands of lines tall, a line landing at the foot moves the handle by less
// than a pixel. Everything else (hover, press, resize, style) repaints as any scroll bar does.
class PageScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit PageScrollBar(QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the handle is drawn, with the outline the style draws around it.
    [[nodiscard]] QRect handleArea() const;

    // The handle's area as last painted; empty before the first paint.
    QRect m_paintedHandle;
};

// Gives `scroll` the canvas every workspace page is placed on: as wide as the viewport and as
// tall as its page at that width, with a centred column of at most 1120 and 32 on every side.
// The page's widgets go into the returned column. The page scrolls with a PageScrollBar.
//
// A page only grows or shrinks at its foot, so the canvas and column keep what they have drawn
// when they are resized: a transcript line landing below the visible part repaints nothing
// that the reader sees.
[[nodiscard]] QVBoxLayout* makePageCanvas(QScrollArea& scroll);

} // namespace norvail
