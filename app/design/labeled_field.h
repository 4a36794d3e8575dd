#pragma once

#include "app/design/text_editor.h"

#include <QWidget>

class QLabel;

namespace norvail {

// A plain-text editor whose height follows its wrapped line count between `minimumLines` and
// `maximumLines`; beyond that it scrolls.
class GrowingTextEdit : public TextEditor {
    Q_OBJECT
public:
    explicit GrowingTextEdit(int minimumLines, int maximumLines, QWidget* parent = nullptr);

    // The number of lines the height currently shows.
    [[nodiscard]] int visibleLines() const noexcept { return m_visibleLines; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();

    int m_minimumLines;
    int m_maximumLines;
    int m_visibleLines = 0;
};

// A label over a text field: the label in the body face at 12 in the secondary foreground,
// spacing 6, then a field with the placeholder "Not yet known" that grows from 1 to 4 lines.
class LabeledField : public QWidget {
    Q_OBJECT
public:
    explicit LabeledField(const QString& label, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    // Replaces the text; an equal text leaves the field (and its cursor) untouched.
    void setText(const QString& text);
    [[nodiscard]] GrowingTextEdit* editor() const noexcept { return m_editor; }

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QLabel* m_label;
    GrowingTextEdit* m_editor;
};

} // namespace norvail
