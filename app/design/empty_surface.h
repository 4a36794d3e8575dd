#pragma once

#include "app/design/surface.h"

class QLabel;

namespace norvail {

// What a page shows when it has nothing: a card holding the title in the heading face at 28 and
// the detail in the default font in the secondary foreground, spacing 12.
class EmptySurface : public Surface {
    Q_OBJECT
public:
    EmptySurface(const QString& title, const QString& detail, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDetail(const QString& detail);

private:
    QLabel* m_title;
    QLabel* m_detail;
};

} // namespace norvail
