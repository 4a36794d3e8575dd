#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace norvail {

// A titled group whose content shows only while it is expanded; the arrow button beside the
// title toggles it.
class Disclosure : public QWidget {
    Q_OBJECT
public:
    explicit Disclosure(const QString& title, QWidget* parent = nullptr);

    // The content shown while expanded; the disclosure takes ownership.
    void setContent(QWidget* content);
    [[nodiscard]] bool expanded() const noexcept { return m_expanded; }
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QToolButton* m_toggle;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    bool m_expanded = false;
};

} // namespace norvail
