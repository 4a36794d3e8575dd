#include "app/design/layout_items.h"

#include <QLayout>
#include <QWidget>

namespace norvail {

void deleteLayoutItems(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of its window at once, so it neither shows nor is found until it goes.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* inner = item->layout())
            deleteLayoutItems(*inner);
        delete item;
    }
}

} // namespace norvail
