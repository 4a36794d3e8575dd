#pragma once

#include <Qt>
#include <vector>

class QWidget;

namespace norvail {

// The widgets under `root` that Tab can reach, in the order their layouts show them: each
// layout's items in turn, then children no layout holds. A control that hands its focus to an
// inner part counts once; windows of their own (popups, sheets) are left out. Hidden and disabled
// widgets are listed too: they may show later.
[[nodiscard]] std::vector<QWidget*> focusablesInLayoutOrder(QWidget& root);

// Puts the focus chain of `root`'s widgets in layout order, right after the last widget before
// `root` that Tab reaches, so rows built after the page still come where they are shown.
void orderFocusLikeLayout(QWidget& root);

// True when the keyboard focus is on `widget` or inside it.
[[nodiscard]] bool holdsFocus(const QWidget& widget);

// Gives the focus to the first widget of `candidates` that is shown, enabled and reachable by
// Tab; false when none is.
bool focusFirstReachable(const std::vector<QWidget*>& candidates, Qt::FocusReason reason);

} // namespace norvail
