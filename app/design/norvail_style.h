#pragma once

#include <QProxyStyle>

class QAbstractButton;
class QPainter;
class QRectF;
class QWidget;

namespace norvail {

// The action-button looks. Primary: ink fill, background text; secondary: strip fill, ink text;
// destructive: the secondary look with its text in orange, for actions that remove data; plain:
// the label alone, in the tint its screen gives it with `tint` (a link in blue, a quiet action
// in secondary), ink without one.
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
// together, while disabled; a label's size is measured as it is painted, symbol, gap and text.
// The buttons of stock dialogs (message boxes, button boxes) take the look of their role:
// accepting primary, destructive destructive, any other secondary. The focus ring shows on
// buttons, check boxes and pickers only while the keyboard moved the focus last, and never over
// a label: a plain button, or a flat one holding its content edge to edge, keeps room for it
// outside the place its layout gives it. Every other control is Fusion's.
class NorvailStyle final : public QProxyStyle {
    Q_OBJECT
public:
    NorvailStyle();

    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QWidget* widget) override;
    // Watches the application's mouse presses: see eventFilter.
    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
        QPainter* painter, const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
        const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
        const QWidget* widget = nullptr) const override;

protected:
    // A mouse press ends the keyboard's focus ring in its window until the keyboard moves the
    // focus again.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace norvail
