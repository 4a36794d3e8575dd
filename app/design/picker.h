#pragma once

#include <QComboBox>
#include <QDateTimeEdit>

class QWheelEvent;

namespace norvail {

// A drop-down list that changes only when the consultant opens it, or gives it focus and then
// chooses: a wheel turned over it while it has no focus scrolls the page around it instead, so
// scrolling a page past a picker never chooses (and saves) a value on its own.
class Picker : public QComboBox {
public:
    explicit Picker(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// A date and time field with the same rule as Picker for the wheel.
class DateTimePicker : public QDateTimeEdit {
public:
    explicit DateTimePicker(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace norvail
