#pragma once

#include <QPlainTextEdit>

namespace norvail {

// A multi-line plain-text editor that never takes a tab character from the keyboard: Tab and
// Ctrl+Tab move to the next control, Shift+Tab and Ctrl+Shift+Tab to the one before, so the
// buttons after an editor can always be reached. Every multi-line editor of the screens is one.
class TextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextEditor(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace norvail
