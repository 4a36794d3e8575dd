/*
 * Builds a page's heading as a column of three stacked widgets with no outer margins: the kicker
 * in an Eyebrow, then the title label, then the detail label. The constructor makes all three, and
 * each setter only replaces the text of the widget it made.
 */
#include "app/design/page_heading.h"

#include "app/design/app_type.h"
#include "app/design/eyebrow.h"
#include "app/design/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norvail {

static constexpr int headingTitleSize = 42;
static constexpr int headingSpacing = 10;

PageHeading::PageHeading(
    const QString& kicker, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
    , m_kicker(new Eyebrow(kicker, this))
    , m_title(textLabel(
          title, AppType::heading(headingTitleSize), QPalette::WindowText, WordWrap::on, this))
    , m_detail(textLabel(detail, AppType::body(), secondaryStyleRole, WordWrap::on, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(headingSpacing);
    column->addWidget(m_kicker);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    // Minimum vertical policy: the heading may grow taller but never shrinks below its size hint,
    // so the wrapped title and detail lines are not squeezed.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void PageHeading::setKicker(const QString& kicker)
{
    m_kicker->setText(kicker);
}
void PageHeading::setTitle(const QString& title)
{
    m_title->setText(title);
}
void PageHeading::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

} // namespace norvail

#include "moc_page_heading.cpp"
