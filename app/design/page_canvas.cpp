#include "app/design/page_canvas.h"

#include "app/design/metrics.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace norvail {

QVBoxLayout* makePageCanvas(QScrollArea& scroll)
{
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
    scroll.setWidget(canvas);
    return column;
}

} // namespace norvail
