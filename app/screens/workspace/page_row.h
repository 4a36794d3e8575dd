#pragma once

#include "app/design/workspace_page.h"

#include <QAbstractButton>

class QLabel;

namespace norvail {

// One sidebar row: the page's symbol and title, and for After the call a count badge. The row of
// the current page is checked and drawn on the card colour.
class PageRow final : public QAbstractButton {
    Q_OBJECT
public:
    explicit PageRow(WorkspacePage page, QWidget* parent = nullptr);

    [[nodiscard]] WorkspacePage page() const noexcept { return m_page; }
    // 0 shows no badge.
    void setBadge(int count);
    [[nodiscard]] int badge() const noexcept { return m_badge; }
    // The badge label ("badge"), hidden without a count.
    [[nodiscard]] QLabel* badgeLabel() const noexcept { return m_badgeLabel; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    WorkspacePage m_page;
    int m_badge = 0;
    QLabel* m_badgeLabel;
};

} // namespace norvail
