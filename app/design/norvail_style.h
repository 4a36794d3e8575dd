#pragma once

#include <QProxyStyle>

class QAbstractButton;
class QPainter;
class QRectF;
class QWidget;

namespace norvail {

// The action-button looks. Primary: ink fill, background text; secondary: strip fill, ink text;
// plain: the label alone.
enum class ButtonKind { primary, secondary, plain };

// Gives a button one of the action looks: its font, its padding and its painting by
// NorvailStyle (through the dynamic property "norvailButton").
void setButtonKind(QAbstractButton& button, ButtonKind kind);

// Whether `widget` holds the focus and its window last moved the focus by keyboard: then the
// widget shows its focus ring.
[[nodiscard]] bool showsFocusRing(const QWidget& widget);

// The focus ring of Norvail's own controls: a 2-pixel outline in the Palette blue of `widget`'s
// scheme, just inside `area`, with corners of `radius`.
void drawFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QWidget& widget);

// Fusion with Norvail's push buttons. Buttons carrying the property "norvailButton" are drawn as
// a rounded fill behind a padded label, dimmed while pressed and, fill and text together, while
// disabled; every other control is Fusion's.
class NorvailStyle final : public QProxyStyle {
    Q_OBJECT
public:
    NorvailStyle();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
        const QWidget* widget = nullptr) const override;
};

} // namespace norvail
