#include "app/design/disclosure.h"

#include "app/design/app_type.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace norvail {

static constexpr int disclosureTitleSize = 13;
static constexpr int disclosureSpacing = 8;

Disclosure::Disclosure(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_toggle(new QToolButton(this))
    , m_column(new QVBoxLayout(this))
{
    m_toggle->setText(title);
    m_toggle->setFont(AppType::body(disclosureTitleSize, QFont::DemiBold));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setAutoRaise(true);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(disclosureSpacing);
    m_column->addWidget(m_toggle, 0, Qt::AlignLeading);
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

void Disclosure::setContent(QWidget* content)
{
    if (m_content != nullptr)
        m_content->deleteLater();
    m_content = content;
    if (m_content == nullptr)
        return;
    m_column->addWidget(m_content);
    m_content->setVisible(m_expanded);
}

void Disclosure::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    if (m_content != nullptr)
        m_content->setVisible(expanded);
    Q_EMIT expandedChanged(expanded);
}

} // namespace norvail

#include "moc_disclosure.cpp"
