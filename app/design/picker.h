#pragma once

#include <QComboBox>
#include <QDateTimeEdit>

class QWheelEvent;

namespace norvail {

// A drop-down list that changes only when the consultant chooses in its open list or with the
// keys. A wheel turned over it, focused or not, scrolls the page around it instead: a picker
// clicked once and left under the pointer must not choose (and save) values as the page is
// scrolled past it.
class Picker : public QComboBox {
public:
    explicit Picker(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A date and time field with the same rule as Picker for the wheel: it changes by the keys only.
class DateTimePicker : public QDateTimeEdit {
public:
    explicit DateTimePicker(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace norvail
