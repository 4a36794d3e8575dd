#pragma once

#include <QToolButton>

namespace norvail {

// A borderless button that opens its menu on a press, with a down chevron after its label in a
// space of its own: the style's menu arrow sits in the label's corner, on its last letter.
class MenuButton final : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString& text, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // Where the chevron is drawn, in the button's coordinates.
    [[nodiscard]] QRect indicatorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int indicatorWidth() const;
};

} // namespace norvail
