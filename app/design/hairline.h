#pragma once

#include <QWidget>

namespace norvail {

// The one divider of every screen: a line one pixel thick in the palette's border colour (ink
// at 10 % in light, 8 % in dark) over whatever lies behind it, taken from the scheme at paint
// time. A horizontal line stretches across its row, a vertical one down its column.
class Hairline final : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace norvail
