/*
 * Walks a widget tree in layout order to list the widgets Tab can reach, then rewires Qt's focus
 * chain to follow that order. collect and collectLayout call each other, and a shared seen set
 * keeps a widget found both in a layout and among the children from being listed twice.
 * orderFocusLikeLayout chains the list with setTabOrder, starting from an anchor before the root.
 * holdsFocus and focusFirstReachable read or set the application's focus.
 */
#include "app/design/focus_order.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>
#include <algorithm>
#include <set>

namespace norvail {

static bool tabReaches(const QWidget& widget)
{
    // Only the TabFocus bit counts, so a widget with ClickFocus alone is not a stop.
    return (widget.focusPolicy() & Qt::TabFocus) != 0;
}

static void collect(QWidget& widget, std::vector<QWidget*>& found, std::set<QWidget*>& seen);

static void collectLayout(QLayout& layout, std::vector<QWidget*>& found, std::set<QWidget*>& seen)
{
    for (int index = 0; index < layout.count(); ++index) {
        QLayoutItem* item = layout.itemAt(index);
        if (QWidget* child = item->widget())
            collect(*child, found, seen);
        else if (QLayout* inner = item->layout())
            collectLayout(*inner, found, seen);
    }
}

static void collect(QWidget& widget, std::vector<QWidget*>& found, std::set<QWidget*>& seen)
{
    // insert reports false for a widget already seen, which ends the visit; a widget reached
    // through a layout is skipped when its parent's children come round.
    if (!seen.insert(&widget).second)
        return;
    if (tabReaches(widget))
        found.push_back(&widget);
    // A control that hands its focus to an inner part (a date field's editor) is one stop.
    if (widget.focusProxy() != nullptr)
        return;
    // Layout items come first, then the remaining children in child order.
    if (QLayout* layout = widget.layout())
        collectLayout(*layout, found, seen);
    for (QObject* object : widget.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // Child windows keep their own focus chain and are left out.
        if (child != nullptr && !child->isWindow())
            collect(*child, found, seen);
    }
}

std::vector<QWidget*> focusablesInLayoutOrder(QWidget& root)
{
    std::vector<QWidget*> found;
    // The root is marked as seen and never listed itself; only its descendants are ordered.
    std::set<QWidget*> seen { &root };
    if (QLayout* layout = root.layout())
        collectLayout(*layout, found, seen);
    for (QObject* object : root.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child != nullptr && !child->isWindow())
            collect(*child, found, seen);
    }
    return found;
}

void orderFocusLikeLayout(QWidget& root)
{
    const std::vector<QWidget*> order = focusablesInLayoutOrder(root);
    if (order.empty())
        return;
    // The anchor is the last stop before the root's own place in the chain; widgets made later
    // than the root sit at the chain's end, so the root's place is the one to start from.
    QWidget* anchor = nullptr;
    // Walks backward until it wraps round to the root or reaches the window. A stop inside the
    // root does not count, because those stops are the ones being reordered. With no anchor, the
    // first widget of order keeps its place and the rest follow it.
    for (QWidget* before = root.previousInFocusChain(); before != &root && before != root.window();
         before = before->previousInFocusChain()) {
        if (tabReaches(*before) && !root.isAncestorOf(before)) {
            anchor = before;
            break;
        }
    }
    QWidget* previous = anchor;
    for (QWidget* widget : order) {
        // setTabOrder(a, b) puts b right after a, so chaining each pair leaves the list contiguous
        // in the chain.
        if (previous != nullptr)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

bool holdsFocus(const QWidget& widget)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && (focus == &widget || widget.isAncestorOf(focus));
}

bool focusFirstReachable(const std::vector<QWidget*>& candidates, Qt::FocusReason reason)
{
    // Null entries are skipped. The candidate order is the priority: the first match wins even
    // when later ones are also shown.
    const auto reachable = std::ranges::find_if(candidates, [](const QWidget* widget) {
        return widget != nullptr && tabReaches(*widget) && widget->isVisible()
            && widget->isEnabled();
    });
    if (reachable == candidates.end())
        return false;
    (*reachable)->setFocus(reason);
    return true;
}

} // namespace norvail
