/*
 * Builds a Surface card with a large heading title over a wrapped detail in the secondary
 * foreground, both in the card's content layout; the setters only replace label text.
 */
#include "app/design/empty_surface.h"

#include "app/design/app_type.h"
#include "app/design/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norvail {

static constexpr int emptyTitleSize = 28;
static constexpr int emptySpacing = 12;

EmptySurface::EmptySurface(const QString& title, const QString& detail, QWidget* parent)
    : Surface(parent)
    , m_title(textLabel(
          title, AppType::heading(emptyTitleSize), QPalette::WindowText, WordWrap::on, this))
    // A default QFont resolves nothing, so the detail inherits the font of wherever it is placed.
    , m_detail(textLabel(detail, QFont(), secondaryStyleRole, WordWrap::on, this))
{
    // The title sits above the detail with 12 between them, in the content layout that Surface
    // provides.
    contentLayout()->setSpacing(emptySpacing);
    contentLayout()->addWidget(m_title);
    contentLayout()->addWidget(m_detail);
}

void EmptySurface::setTitle(const QString& title)
{
    m_title->setText(title);
}
void EmptySurface::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

} // namespace norvail

#include "moc_empty_surface.cpp"
