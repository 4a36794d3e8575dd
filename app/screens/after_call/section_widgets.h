#pragma once

#include "app/design/tinted_label.h"

#include <QString>
#include <utility>

class QAbstractButton;
class QDialog;
class QFont;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces the After the call sections and sheets are built from.
namespace norvail {

class Surface;

// A wrapping plain-text label in a palette colour.
[[nodiscard]] TintedLabel* wrappedLabel(
    const QString& text, const QFont& font, Tint tint, QWidget* parent);

// A wrapping plain-text label whose text can be selected.
[[nodiscard]] QLabel* selectableLabel(const QString& text, const QFont& font, QWidget* parent);

// Sets the button's text only when it differs.
void setTextIfChanged(QAbstractButton& button, const QString& text);

// A one-pixel rule in the palette's border colour.

// The whole of `section` as one card; returns the card, its rows `spacing` apart.
Surface* sectionCard(QWidget& section, int spacing);

// Makes `sheet` a window-modal sheet, deleted on close, `width` wide, and returns its column.
QVBoxLayout* sheetColumn(QDialog& sheet, const QString& name, int width, int padding, int spacing);

// The closing row of a sheet: a secondary button that rejects the sheet on the left and the
// primary action on the right. Returns both.
std::pair<QPushButton*, QPushButton*> sheetButtons(QDialog& sheet, QVBoxLayout& column,
    const QString& cancelText, const QString& cancelName, const QString& actionText,
    const QString& actionName);

} // namespace norvail
