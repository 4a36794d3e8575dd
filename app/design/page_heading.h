#pragma once

#include <QWidget>

class QLabel;

namespace norvail {

class Eyebrow;

// The heading at the top of every page: an eyebrow with the kicker, the title in the heading
// face at 42, and the detail in the body face at 14 in the secondary foreground, wrapped and
// never cut. Spacing 10, leading aligned.
class PageHeading : public QWidget {
    Q_OBJECT
public:
    PageHeading(const QString& kicker, const QString& title, const QString& detail,
        QWidget* parent = nullptr);

    void setKicker(const QString& kicker);
    void setTitle(const QString& title);
    void setDetail(const QString& detail);

private:
    Eyebrow* m_kicker;
    QLabel* m_title;
    QLabel* m_detail;
};

} // namespace norvail
