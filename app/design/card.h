#pragma once

#include "app/design/norvail_style.h"
#include "app/design/palette.h"

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace norvail {

class Surface;

// The parts the settings and consent cards are built from: a card filling its owner, its title,
// its texts and its controls, each drawn from the design's colours, fonts and button looks.
namespace CardWidgets {

// A card filling `owner`, which lays out nothing else.
[[nodiscard]] Surface* cardIn(QWidget* owner);

// A card's title in the heading face (the section-title role).
[[nodiscard]] QLabel* headingLabel(const QString& text, QWidget* parent);

// Wrapping plain text in the body face at `size`, in the secondary foreground.
[[nodiscard]] QLabel* secondaryLabel(const QString& text, int size, QWidget* parent);

// Wrapping plain text in the body face at `size` (semibold when `bold`), in one Palette colour
// of the current scheme.
[[nodiscard]] QLabel* tintedLabel(
    const QString& text, int size, Tint color, QWidget* parent, bool bold = false);

// A push button in one of the action looks, named for tests and accessibility tools.
[[nodiscard]] QPushButton* button(
    const QString& text, ButtonKind kind, const QString& name, QWidget* parent);

// A control with its title on its left in the body face at `size`, no wider than the two need:
// the title also names the control to assistive technology.
[[nodiscard]] QWidget* titled(const QString& title, QWidget* control, int size, QWidget* parent);

} // namespace CardWidgets

} // namespace norvail
