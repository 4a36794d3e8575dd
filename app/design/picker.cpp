#include "app/design/picker.h"

#include <QWheelEvent>

namespace norvail {

Picker::Picker(QWidget* parent)
    : QComboBox(parent)
{
    // Not WheelFocus: a passing wheel must not give the picker focus either.
    setFocusPolicy(Qt::StrongFocus);
}

void Picker::wheelEvent(QWheelEvent* event)
{
    // Left unaccepted, the event goes on to the parent widgets and the scroll area around the
    // picker scrolls. QComboBox would step its current item instead and report each step as
    // `activated`, the signal the pages take for the consultant's choice.
    event->ignore();
}

DateTimePicker::DateTimePicker(QWidget* parent)
    : QDateTimeEdit(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void DateTimePicker::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

} // namespace norvail
