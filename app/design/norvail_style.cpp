#include "app/design/norvail_style.h"

#include "app/design/app_type.h"
#include "app/design/palette.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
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

static constexpr ButtonLook primaryLook { 13, QFont::DemiBold, 16, 11, 0.8, 0.35 };
static constexpr ButtonLook secondaryLook { 13, QFont::Normal, 13, 10, 0.6, 0.4 };
static constexpr ButtonLook destructiveLook = secondaryLook;
// A plain button keeps its label's size and only dims, as a bare label would.
static constexpr ButtonLook plainLook { 13, QFont::Normal, 0, 0, 0.6, 0.4 };
static constexpr qreal buttonRadius = 10;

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
    button.updateGeometry();
    button.update();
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
    QColor text = colors.ink();
    if (kind != ButtonKind::plain) {
        QColor fill = kind == ButtonKind::primary ? colors.ink() : colors.strip();
        fill.setAlphaF(static_cast<float>(pressed ? look.pressedFillOpacity : 1.0));
        QPainterPath shape;
        shape.addRoundedRect(area, buttonRadius, buttonRadius);
        painter.fillPath(shape, fill);
        if (kind == ButtonKind::primary)
            text = colors.background();
        else if (kind == ButtonKind::destructive)
            text = colors.orange();
    } else if (pressed) {
        painter.setOpacity(look.pressedFillOpacity);
    }
    if ((button.state & QStyle::State_HasFocus) != 0
        && (button.state & QStyle::State_KeyboardFocusChange) != 0)
        drawFocusRing(painter, area, buttonRadius, widget);

    QRect label = button.rect.adjusted(look.horizontalPadding, look.verticalPadding,
        -look.horizontalPadding, -look.verticalPadding);
    painter.setPen(text);
    if (button.icon.isNull()) {
        painter.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, button.text);
        painter.restore();
        return;
    }
    const int gap = button.text.isEmpty() ? 0 : 6;
    const int width
        = button.iconSize.width() + gap + button.fontMetrics.horizontalAdvance(button.text);
    const QRect iconRect(label.center().x() - width / 2 + 1,
        label.center().y() - button.iconSize.height() / 2 + 1, button.iconSize.width(),
        button.iconSize.height());
    painter.drawPixmap(
        iconRect, button.icon.pixmap(button.iconSize, painter.device()->devicePixelRatioF()));
    label.setLeft(iconRect.right() + 1 + gap);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button.text);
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
    if (button == nullptr || kindOf(button))
        return;
    // A message box keeps its buttons in a button box of its own.
    if (const auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget()))
        setButtonKind(*button, dialogButtonKind(box->buttonRole(button)));
}

void NorvailStyle::drawControl(ControlElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    const std::optional<ButtonKind> kind = kindOf(widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !kind || button == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A flat text button has no frame to show where the keyboard is: it gets the ring.
        if (element == CE_PushButton && button != nullptr && widget != nullptr
            && (button->features & QStyleOptionButton::Flat) != 0
            && (option->state & State_HasFocus) != 0
            && (option->state & State_KeyboardFocusChange) != 0)
            drawFocusRing(*painter, QRectF(option->rect), buttonRadius, *widget);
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
    return contentsSize + QSize(2 * look.horizontalPadding, 2 * look.verticalPadding);
}

} // namespace norvail

#include "moc_norvail_style.cpp"
