#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

namespace norvail {

// The palette role that carries the hierarchical secondary foreground once a scheme is applied.
inline constexpr QPalette::ColorRole secondaryStyleRole = QPalette::PlaceholderText;

// A label that shows `text` as plain text (never markup) in `font`, coloured by `role` of the
// application palette so it follows scheme changes. With `WordWrap::on` it wraps at word
// boundaries and takes the full height of its text.
enum class WordWrap { off, on };
[[nodiscard]] QLabel* textLabel(const QString& text, const QFont& font, QPalette::ColorRole role,
    WordWrap wrap, QWidget* parent);

} // namespace norvail
