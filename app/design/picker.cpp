#include "app/design/picker.h"

#include <QWheelEvent>

namespace norvail {

namespace {

// Wheel steps go to a field only while it has focus; otherwise the event is left unaccepted, so
// Qt hands it to the parent widgets and the scroll area around the field scrolls.
template <typename Field> void guardWheel(Field& field, QWheelEvent* event, auto&& handle)
{
    if (!field.hasFocus()) {
        event->ignore();
        return;
    }
    handle(event);
}

} // namespace

Picker::Picker(QWidget* parent)
    : QComboBox(parent)
{
    // Not WheelFocus: a passing wheel must not give the picker focus either.
    setFocusPolicy(Qt::StrongFocus);
}

void Picker::wheelEvent(QWheelEvent* event)
{
    guardWheel(*this, event, [this](QWheelEvent* e) { QComboBox::wheelEvent(e); });
}

DateTimePicker::DateTimePicker(QWidget* parent)
    : QDateTimeEdit(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void DateTimePicker::wheelEvent(QWheelEvent* event)
{
    guardWheel(*this, event, [this](QWheelEvent* e) { QDateTimeEdit::wheelEvent(e); });
}

} // namespace norvail
