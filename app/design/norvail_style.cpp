#include "app/design/norvail_style.h"

#include "app/design/app_type.h"
#include "app/design/palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

#include <optional>

namespace norvail {

static constexpr char kindProperty[] = "norvailButton";

namespace {

// How one button kind is drawn; colours are picked from the palette at paint time.
struct ButtonLook {
    int fontSize;
    QFont::Weight weight;
    int horizontalPadding;
    int verticalPadding;
    qreal pressedFillOpacity;
    qreal disabledOpacity;
};

} // namespace

// The room a control without padding of its own keeps around its label for the focus ring: the
// 2-pixel ring and 2 pixels of air. The control's layout item leaves the room out, so a layout
// lines the label up with the texts around it and the room lies outside their column.
static constexpr int ringRoom = 4;

static constexpr ButtonLook primaryLook { 13, QFont::DemiBold, 16, 11, 0.8, 0.35 };
static constexpr ButtonLook secondaryLook { 13, QFont::Normal, 13, 10, 0.6, 0.4 };
static constexpr ButtonLook destructiveLook = secondaryLook;
// A plain button is its label and the ring's room, and only dims, as a bare label would.
static constexpr ButtonLook plainLook { 13, QFont::Normal, ringRoom, ringRoom, 0.6, 0.4 };
static constexpr qreal buttonRadius = 10;
// The ring around a bare label or a check box hugs it more closely than a filled button's shape.
static constexpr qreal plainRingRadius = 6;
// The ring drawn over a check box's box and over a picker's frame follows their corners.
static constexpr qreal checkBoxRingRadius = 3;
static constexpr qreal pickerRingRadius = 4;
// Between a button's symbol and its text, both where the label is painted and in its size.
static constexpr int iconTextGap = 6;

static const char* propertyValue(ButtonKind kind) noexcept
{
    switch (kind) {
    case ButtonKind::primary:
        return "primary";
    case ButtonKind::secondary:
        return "secondary";
    case ButtonKind::destructive:
        return "destructive";
    case ButtonKind::plain:
        return "plain";
    }
    std::unreachable();
}

static std::optional<ButtonKind> kindOf(const QWidget* widget)
{
    if (widget == nullptr)
        return std::nullopt;
    const QByteArray value = widget->property(kindProperty).toByteArray();
    for (const ButtonKind kind : { ButtonKind::primary, ButtonKind::secondary,
             ButtonKind::destructive, ButtonKind::plain }) {
        if (value == propertyValue(kind))
            return kind;
    }
    return std::nullopt;
}

static const ButtonLook& lookOf(ButtonKind kind) noexcept
{
    switch (kind) {
    case ButtonKind::primary:
        return primaryLook;
    case ButtonKind::secondary:
        return secondaryLook;
    case ButtonKind::destructive:
        return destructiveLook;
    case ButtonKind::plain:
        return plainLook;
    }
    std::unreachable();
}

void setButtonKind(QAbstractButton& button, ButtonKind kind)
{
    const ButtonLook& look = lookOf(kind);
    button.setProperty(kindProperty, QByteArray(propertyValue(kind)));
    button.setFont(AppType::body(look.fontSize, look.weight));
    button.setAttribute(Qt::WA_Hover);
    // The button reads its layout item's margins from the style when it is made and when the
    // style changes; the kind decides them, so it reads them again.
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(&button, &styleChange);
    button.updateGeometry();
    button.update();
}

// Whether `widget` is a button without padding of its own around what it shows: a plain button,
// or a flat one whose layout holds its content edge to edge.
static bool keepsRingRoom(const QWidget* widget)
{
    if (kindOf(widget) == ButtonKind::plain)
        return true;
    const auto* button = qobject_cast<const QPushButton*>(widget);
    return button != nullptr && !kindOf(widget) && button->isFlat() && button->layout() != nullptr;
}

// The width of a button's label: its symbol, the gap and its text.
static int labelWidth(
    const QString& text, const QIcon& icon, QSize iconSize, const QFontMetrics& metrics)
{
    const int textWidth = text.isEmpty() ? 0 : metrics.size(Qt::TextShowMnemonic, text).width();
    if (icon.isNull())
        return textWidth;
    return iconSize.width() + (text.isEmpty() ? 0 : iconTextGap) + textWidth;
}

// The colour of the label of a button of `kind`.
static QColor labelColor(ButtonKind kind, const QStyleOptionButton& button, const Palette& colors)
{
    switch (kind) {
    case ButtonKind::primary:
        return colors.background();
    case ButtonKind::secondary:
        return colors.ink();
    case ButtonKind::destructive:
        return colors.orange();
    case ButtonKind::plain:
        // A link or a quiet action: the tint its screen gave it, ink without one. The active
        // colour, as a disabled button dims through its opacity alone.
        return button.palette.color(QPalette::Active, QPalette::ButtonText);
    }
    std::unreachable();
}

// Whether the control `option` draws holds the focus and its window last moved it by keyboard.
static bool keyboardFocused(const QStyleOption& option)
{
    return (option.state & QStyle::State_HasFocus) != 0
        && (option.state & QStyle::State_KeyboardFocusChange) != 0;
}

bool showsFocusRing(const QWidget& widget)
{
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QWidget& widget)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::of(widget).blue(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    painter.restore();
}

// Fill, focus ring and label of an enabled-looking button of `kind`.
static void drawButton(
    ButtonKind kind, const QStyleOptionButton& button, QPainter& painter, const QWidget& widget)
{
    const ButtonLook& look = lookOf(kind);
    const Palette colors = Palette::of(widget);
    const bool pressed = (button.state & (QStyle::State_Sunken | QStyle::State_On)) != 0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(button.rect);
    if (kind != ButtonKind::plain) {
        QColor fill = kind == ButtonKind::primary ? colors.ink() : colors.strip();
        fill.setAlphaF(static_cast<float>(pressed ? look.pressedFillOpacity : 1.0));
        QPainterPath shape;
        shape.addRoundedRect(area, buttonRadius, buttonRadius);
        painter.fillPath(shape, fill);
    } else if (pressed) {
        painter.setOpacity(look.pressedFillOpacity);
    }
    if (keyboardFocused(button))
        drawFocusRing(
            painter, area, kind == ButtonKind::plain ? plainRingRadius : buttonRadius, widget);

    QRect label = button.rect.adjusted(look.horizontalPadding, look.verticalPadding,
        -look.horizontalPadding, -look.verticalPadding);
    painter.setPen(labelColor(kind, button, colors));
    if (button.icon.isNull()) {
        painter.drawText(
            label, Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip, button.text);
        painter.restore();
        return;
    }
    const int width = labelWidth(button.text, button.icon, button.iconSize, button.fontMetrics);
    const QRect iconRect(label.left() + (label.width() - width) / 2,
        label.center().y() - button.iconSize.height() / 2 + 1, button.iconSize.width(),
        button.iconSize.height());
    painter.drawPixmap(
        iconRect, button.icon.pixmap(button.iconSize, painter.device()->devicePixelRatioF()));
    label.setLeft(iconRect.right() + 1 + iconTextGap);
    // Never cut: where a layout gives the button less than its size, the text runs into the
    // padding.
    painter.drawText(label,
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip, button.text);
    painter.restore();
}

// The look of a stock dialog's button with `role`.
static ButtonKind dialogButtonKind(QDialogButtonBox::ButtonRole role) noexcept
{
    switch (role) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
        return ButtonKind::primary;
    case QDialogButtonBox::DestructiveRole:
        return ButtonKind::destructive;
    default:
        return ButtonKind::secondary;
    }
}

NorvailStyle::NorvailStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void NorvailStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    auto* button = qobject_cast<QPushButton*>(widget);
    if (button == nullptr)
        return;
    if (keepsRingRoom(button)) {
        // What the button holds keeps its place in the layout; the ring goes round it.
        if (button->layout() != nullptr)
            button->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
        QEvent styleChange(QEvent::StyleChange);
        QCoreApplication::sendEvent(button, &styleChange);
    }
    if (kindOf(button))
        return;
    // A message box keeps its buttons in a button box of its own.
    if (const auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget()))
        setButtonKind(*button, dialogButtonKind(box->buttonRole(button)));
}

void NorvailStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    // A check box shows the ring on its box instead of a frame round its text.
    if (element == PE_FrameFocusRect && qobject_cast<const QCheckBox*>(widget) != nullptr)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void NorvailStyle::drawControl(ControlElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    const std::optional<ButtonKind> kind = kindOf(widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_CheckBox && widget != nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (keyboardFocused(*option))
            drawFocusRing(*painter,
                QRectF(proxy()->subElementRect(SE_CheckBoxIndicator, option, widget)),
                checkBoxRingRadius, *widget);
        return;
    }
    if (element != CE_PushButton || !kind || button == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A flat text button has no frame to show where the keyboard is: it gets the ring.
        if (element == CE_PushButton && button != nullptr && widget != nullptr
            && (button->features & QStyleOptionButton::Flat) != 0 && keyboardFocused(*option))
            drawFocusRing(*painter, QRectF(option->rect),
                keepsRingRoom(widget) ? plainRingRadius : buttonRadius, *widget);
        return;
    }
    const ButtonLook& look = lookOf(*kind);
    if ((option->state & State_Enabled) != 0) {
        drawButton(*kind, *button, *painter, *widget);
        return;
    }
    // The disabled opacity applies to the button as one layer, so the text does not show the
    // fill through it.
    const qreal ratio = painter->device()->devicePixelRatioF();
    QImage layer(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setFont(painter->font());
        layerPainter.translate(-option->rect.topLeft());
        drawButton(*kind, *button, layerPainter, *widget);
    }
    // Scaling the premultiplied channels here, rather than through QPainter::setOpacity, keeps
    // the result within one step of the exact blend (the painter quantises opacity to 1/256).
    for (int y = 0; y < layer.height(); ++y) {
        auto* pixel = reinterpret_cast<QRgb*>(layer.scanLine(y));
        for (int x = 0; x < layer.width(); ++x, ++pixel) {
            const auto scale = [&](int channel) { return qRound(channel * look.disabledOpacity); };
            *pixel = qRgba(scale(qRed(*pixel)), scale(qGreen(*pixel)), scale(qBlue(*pixel)),
                scale(qAlpha(*pixel)));
        }
    }
    painter->drawImage(option->rect.topLeft(), layer);
}

void NorvailStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
    QPainter* painter, const QWidget* widget) const
{
    const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    if (control == CC_ComboBox && widget != nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // Over the picker's own frame, inside the padding before its text.
        if (keyboardFocused(*option))
            drawFocusRing(*painter, QRectF(option->rect), pickerRingRadius, *widget);
        return;
    }
    if (control != CC_ToolButton || !kindOf(widget) || tool == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A tool button of one of the looks (one that opens a menu) is drawn as a push button.
    QStyleOptionButton button;
    static_cast<QStyleOption&>(button) = *option;
    button.text = tool->text;
    button.icon = tool->icon;
    button.iconSize = tool->iconSize;
    drawControl(CE_PushButton, &button, painter, widget);
}

QSize NorvailStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
    const QSize& contentsSize, const QWidget* widget) const
{
    const std::optional<ButtonKind> kind = kindOf(widget);
    if ((type != CT_PushButton && type != CT_ToolButton) || !kind)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const ButtonLook& look = lookOf(*kind);
    // The label is measured as it is painted; Qt's own measure leaves another gap after a symbol
    // and room for a menu arrow these looks do not draw. An empty button keeps Qt's stand-in
    // size.
    QSize contents = contentsSize;
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        button != nullptr && (!button->text.isEmpty() || !button->icon.isNull()))
        contents.setWidth(
            labelWidth(button->text, button->icon, button->iconSize, button->fontMetrics));
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        tool != nullptr && (!tool->text.isEmpty() || !tool->icon.isNull()))
        contents.setWidth(labelWidth(tool->text, tool->icon, tool->iconSize, tool->fontMetrics));
    return contents + QSize(2 * look.horizontalPadding, 2 * look.verticalPadding);
}

QRect NorvailStyle::subElementRect(
    SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if ((element == SE_PushButtonLayoutItem || element == SE_ToolButtonLayoutItem)
        && keepsRingRoom(widget))
        return option->rect.adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
    return QProxyStyle::subElementRect(element, option, widget);
}

void NorvailStyle::polish(QApplication* application)
{
    QProxyStyle::polish(application);
    application->installEventFilter(this);
}

void NorvailStyle::unpolish(QApplication* application)
{
    application->removeEventFilter(this);
    QProxyStyle::unpolish(application);
}

bool NorvailStyle::eventFilter(QObject* watched, QEvent* event)
{
    // Qt marks a window once the keyboard has moved its focus and never clears the mark, so a
    // ring would stay after the consultant goes back to the mouse: a press clears it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr) {
            QWidget* window = widget->window();
            if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
                window->setAttribute(Qt::WA_KeyboardFocusChange, false);
                if (QWidget* focus = window->focusWidget())
                    focus->update();
            }
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

} // namespace norvail

#include "moc_norvail_style.cpp"
