#pragma once

#include <QFrame>

class QVBoxLayout;

namespace norvail {

// A card: its content, padded 24 on every edge and stretched to the full width, on a card-coloured
// rounded rectangle (radius 22) with a one-pixel hairline inside its edge.
class Surface : public QFrame {
    Q_OBJECT
public:
    explicit Surface(QWidget* parent = nullptr);

    // The layout that holds the content, top to bottom, aligned leading.
    [[nodiscard]] QVBoxLayout* contentLayout() const noexcept { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QVBoxLayout* m_content;
};

} // namespace norvail
