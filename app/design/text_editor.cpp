#include "app/design/text_editor.h"

#include <QKeyEvent>

namespace norvail {

TextEditor::TextEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
}

void TextEditor::keyPressEvent(QKeyEvent* event)
{
    // Plain Tab never gets here with tab-changes-focus; with Ctrl held it would.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        const bool back
            = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier) != 0;
        focusNextPrevChild(!back);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace norvail

#include "moc_text_editor.cpp"
