#pragma once

#include <QAbstractButton>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;

namespace norvail {

// One choice of a SegmentedPicker: card-filled with ink text while chosen, bare secondary text
// otherwise.
class SegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of mutually exclusive choices on a strip-coloured track, each with an integer id.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    // Adds a choice at the end; the first choice added is the current one.
    void addSegment(const QString& text, int id);
    // Chooses `id`; an unknown id or the current one changes nothing.
    void setCurrent(int id);
    // The chosen id; -1 before the first choice is added.
    [[nodiscard]] int current() const;

Q_SIGNALS:
    // The consultant or setCurrent chose another choice.
    void currentChanged(int id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* m_group;
    QHBoxLayout* m_row;
};

} // namespace norvail
