#include "app/design/norvail_style.h"

#include "app/design/app_type.h"
#include "app/design/palette.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionButton>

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
    for (const ButtonKind kind :
        { ButtonKind::primary, ButtonKind::secondary, ButtonKind::plain }) {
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

NorvailStyle::NorvailStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void NorvailStyle::drawControl(ControlElement element, const QStyleOption* option,
    QPainter* painter, const QWidget* widget) const
{
    const std::optional<ButtonKind> kind = kindOf(widget);
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !kind || button == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const ButtonLook& look = lookOf(*kind);
    const Palette colors = Palette::of(*widget);
    const bool enabled = (option->state & State_Enabled) != 0;
    const bool pressed = (option->state & (State_Sunken | State_On)) != 0;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The disabled opacity covers fill and text together.
    painter->setOpacity(enabled ? 1.0 : look.disabledOpacity);
    const QRectF area = QRectF(option->rect);
    QColor text = colors.ink();
    if (*kind != ButtonKind::plain) {
        QColor fill = *kind == ButtonKind::primary ? colors.ink() : colors.strip();
        fill.setAlphaF(static_cast<float>(pressed ? look.pressedFillOpacity : 1.0));
        QPainterPath shape;
        shape.addRoundedRect(area, buttonRadius, buttonRadius);
        painter->fillPath(shape, fill);
        if (*kind == ButtonKind::primary)
            text = colors.background();
    } else if (pressed) {
        painter->setOpacity(painter->opacity() * look.pressedFillOpacity);
    }
    if ((option->state & State_HasFocus) != 0 && (option->state & State_KeyboardFocusChange) != 0) {
        QPen ring(colors.blue(), 2);
        painter->setPen(ring);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(area.adjusted(1, 1, -1, -1), buttonRadius - 1, buttonRadius - 1);
    }

    QRect label = option->rect.adjusted(look.horizontalPadding, look.verticalPadding,
        -look.horizontalPadding, -look.verticalPadding);
    if (!button->icon.isNull()) {
        const int gap = button->text.isEmpty() ? 0 : 6;
        const int textWidth = button->fontMetrics.horizontalAdvance(button->text);
        const int width = button->iconSize.width() + gap + textWidth;
        const QRect iconRect(label.center().x() - width / 2 + 1,
            label.center().y() - button->iconSize.height() / 2 + 1, button->iconSize.width(),
            button->iconSize.height());
        painter->drawPixmap(iconRect,
            button->icon.pixmap(button->iconSize, painter->device()->devicePixelRatioF()));
        label.setLeft(iconRect.right() + 1 + gap);
        painter->setPen(text);
        painter->drawText(
            label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, button->text);
    } else {
        painter->setPen(text);
        painter->drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
    }
    painter->restore();
}

QSize NorvailStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
    const QSize& contentsSize, const QWidget* widget) const
{
    const std::optional<ButtonKind> kind = kindOf(widget);
    if (type != CT_PushButton || !kind)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const ButtonLook& look = lookOf(*kind);
    return contentsSize + QSize(2 * look.horizontalPadding, 2 * look.verticalPadding);
}

} // namespace norvail
