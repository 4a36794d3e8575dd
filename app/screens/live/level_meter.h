#pragma once

#include <QWidget>

class QLabel;

namespace norvail {

// One channel's audio level: its label over a bar filled from 0 to 1. A negative or
// not-a-number level shows empty, one above 1 full.
class LevelMeter final : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(const QString& label, QWidget* parent = nullptr);

    void setLevel(double level);
    // The filled part of the bar, 0 to 1.
    [[nodiscard]] double fraction() const noexcept { return m_fraction; }

private:
    class Bar;

    Bar* m_bar;
    double m_fraction = 0;
};

} // namespace norvail
