#include "app/design/page_canvas.h"

#include "app/design/metrics.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

namespace norvail {

// The style outlines the handle a pixel beyond its rectangle; two leave room for any style.
static constexpr int handleOutline = 2;

PageScrollBar::PageScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

QRect PageScrollBar::handleArea() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle
        = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (orientation() == Qt::Vertical)
        return { 0, handle.top() - handleOutline, width(), handle.height() + 2 * handleOutline };
    return { handle.left() - handleOutline, 0, handle.width() + 2 * handleOutline, height() };
}

void PageScrollBar::sliderChange(SliderChange change)
{
    if ((change != SliderRangeChange && change != SliderValueChange) || m_paintedHandle.isNull()) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The groove is drawn the same along the whole bar, so only the handle's stretches change.
    const QRect handle = handleArea();
    if (handle != m_paintedHandle)
        update(handle.united(m_paintedHandle));
}

void PageScrollBar::paintEvent(QPaintEvent* event)
{
    m_paintedHandle = handleArea();
    QScrollBar::paintEvent(event);
}

QVBoxLayout* makePageCanvas(QScrollArea& scroll)
{
    scroll.setVerticalScrollBar(new PageScrollBar(&scroll));
    scroll.setWidgetResizable(true);
    auto* canvas = new QWidget(&scroll);
    // The canvas is as tall as its page at the viewport's width; the summed minimum heights of
    // wrapped texts would otherwise stretch it, and the slack would open gaps inside the cards.
    canvas->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    canvas->setAttribute(Qt::WA_StaticContents);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget(canvas);
    holder->setObjectName(QStringLiteral("pageColumn"));
    holder->setMaximumWidth(1120);
    holder->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(Spacing::page);
    // The column takes the available width up to its maximum, centred, so its width never
    // follows the length of a status line.
    centring->addStretch();
    centring->addWidget(holder, 1);
    centring->addStretch();
    // A page short enough to need no scroll bar keeps the bar's width free, so every page's
    // column stands at the same place in the window.
    QScrollBar* bar = scroll.verticalScrollBar();
    const auto keepBarWidth = [bar, centring](int, int maximum) {
        centring->setContentsMargins(0, 0, maximum > 0 ? 0 : bar->sizeHint().width(), 0);
    };
    QObject::connect(bar, &QScrollBar::rangeChanged, canvas, keepBarWidth);
    keepBarWidth(0, bar->maximum());
    scroll.setWidget(canvas);
    return column;
}

} // namespace norvail

#include "moc_page_canvas.cpp"
