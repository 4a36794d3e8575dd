#pragma once

#include <QFont>
#include <QLabel>

namespace norvail {

// A small upper-case caption: the text in capitals (full case mapping, so "straße" shows
// "STRASSE"), body face at 11 semibold, tracked 1.2, in the secondary foreground.
class Eyebrow : public QLabel {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text = {}, QWidget* parent = nullptr);

    // Shows `text` upper-cased; the given text is kept as sourceText().
    void setText(const QString& text);
    [[nodiscard]] const QString& sourceText() const noexcept { return m_source; }

private:
    QString m_source;
};

// The eyebrow's face for `text`: body at 11 semibold, tracked 1.2, except for a text in a script
// whose letters join (Arabic, Syriac, …), where tracking would pull the joined letters apart.
[[nodiscard]] QFont eyebrowFont(const QString& text);

// `text` upper-cased with ICU's full mapping in the root locale.
[[nodiscard]] QString uppercased(const QString& text);

} // namespace norvail
