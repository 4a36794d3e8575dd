#pragma once

#include "app/design/norvail_style.h"
#include "app/design/palette.h"

#include <QString>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

// Helpers for showing lead, model and user text exactly as written.
namespace norvail {

[[nodiscard]] QString qtext(std::string_view text);

// `name` between FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE, for a name set into other
// text: it is laid out in its own direction, and the text around it keeps its order (an Arabic
// company stays before the Hebrew title joined to it).
[[nodiscard]] QString isolated(const QString& name);

// Hover help that shows `text` literally: QToolTip renders anything that looks like markup, so
// the text is escaped and marked as rich text. An empty text removes the help.
void setPlainToolTip(QWidget& widget, const QString& text);
// A tool tip that shows `text` as it stands, never as rich text.
[[nodiscard]] QString plainToolTip(const QString& text);
// `text` as a menu entry shows it: an ampersand stays an ampersand, not a shortcut mark.
[[nodiscard]] QString menuEntryText(const QString& text);

// Sets the label's text only when it differs, so an unchanged refresh causes no relayout.
void setTextIfChanged(QLabel& label, const QString& text);

// A push button in one of the action looks, named for tests and accessibility tools.
[[nodiscard]] QPushButton* actionButton(
    const QString& text, ButtonKind kind, const QString& name, QWidget* parent);

// Draws the widget's text (WindowText, ButtonText and Text) in the colour `tint` stands for in
// the scheme the widget is shown in, now and after every change of scheme. A later call replaces
// the tint.
void tint(QWidget& widget, Tint tint);

} // namespace norvail
