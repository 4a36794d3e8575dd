#pragma once

#include <QWidget>

namespace norvail {

// A one-pixel divider in the palette's border colour.
class Hairline final : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace norvail
