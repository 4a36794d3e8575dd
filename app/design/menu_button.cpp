/*
 * Makes a tool button that opens its menu on a press and draws its own chevron in a strip reserved
 * past the label. The strip's width is a gap, then a font-sized chevron, then a gap. That width is
 * added to the size hint and taken off the label's rectangle at paint, and the strip moves to the
 * left edge in right-to-left layouts.
 */
#include "app/design/menu_button.h"

#include "app/design/disclosure.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace norvail {

// Between the label and the chevron, and after the chevron.
static constexpr int indicatorGap = 5;

MenuButton::MenuButton(const QString& text, QWidget* parent)
    : QToolButton(parent)
{
    setText(text);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

int MenuButton::indicatorWidth() const
{
    return indicatorGap + chevronSizeFor(font()) + indicatorGap;
}

QSize MenuButton::sizeHint() const
{
    // For a chevron of 12 the strip adds 5 + 12 + 5 = 22 to the style's own width.
    return QToolButton::sizeHint() + QSize(indicatorWidth(), 0);
}

QSize MenuButton::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout cannot squeeze the label or the chevron.
    return sizeHint();
}

QRect MenuButton::indicatorRect() const
{
    const int side = chevronSizeFor(font());
    const QRect trailing(width() - indicatorGap - side, (height() - side) / 2, side, side);
    // The rectangle is built at the right edge, and visualRect mirrors it to the left in a
    // right-to-left layout.
    return QStyle::visualRect(layoutDirection(), rect(), trailing);
}

void MenuButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws its own arrow for a button with a menu; the chevron replaces it.
    option.features &= ~QStyleOptionToolButton::HasMenu;
    QStyleOptionToolButton panel = option;
    // The panel is drawn without text; the label is drawn on its own in a rectangle that stops
    // before the chevron strip.
    panel.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, panel);
    QStyleOptionToolButton label = option;
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    label.rect = QStyle::visualRect(layoutDirection(), rect(),
        rect().adjusted(frame, frame, -frame - indicatorWidth(), -frame));
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
    const QColor color = palette().color(
        isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    // Turn 1 points the chevron down; its colour follows the enabled state like the label's.
    drawChevron(painter, QRectF(indicatorRect()), 1.0, color, layoutDirection());
}

} // namespace norvail

#include "moc_menu_button.cpp"
