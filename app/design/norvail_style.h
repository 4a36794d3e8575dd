#pragma once

#include <QProxyStyle>

class QAbstractButton;
class QPainter;
class QRectF;
class QWidget;

namespace norvail {

// The action-button looks. Primary: ink fill, background text; secondary: strip fill, ink text;
// destructive: the secondary look with its text in orange, for actions that remove data; plain:
// the label alone.
enum class ButtonKind { primary, secondary, destructive, plain };

// Gives a button one of the action looks: its font, its padding and its painting by
// NorvailStyle (through the dynamic property "norvailButton").
void setButtonKind(QAbstractButton& button, ButtonKind kind);

// Whether `widget` holds the focus and its window last moved the focus by keyboard: then the
// widget shows its focus ring.
[[nodiscard]] bool showsFocusRing(const QWidget& widget);

// The focus ring of Norvail's own controls: a 2-pixel outline in the Palette blue of `widget`'s
// scheme, just inside `area`, with corners of `radius`.
void drawFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QWidget& widget);

// Fusion with Norvail's buttons. Push and tool buttons carrying the property "norvailButton" are
// drawn as a rounded fill behind a padded label, dimmed while pressed and, fill and text
// together, while disabled. The buttons of stock dialogs (message boxes, button boxes) take the
// look of their role: accepting primary, destructive destructive, any other secondary. Every
// other control is Fusion's.
class NorvailStyle final : public QProxyStyle {
    Q_OBJECT
public:
    NorvailStyle();

    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
        QPainter* painter, const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
        const QWidget* widget = nullptr) const override;
};

} // namespace norvail
