/*
 * Builds the consent section: a header card that folds and unfolds, and below it one body widget
 * that stacks six cards, all sharing a single ConsentStoreModel over the model's consent log. When
 * the store reports that the book changed, the view first syncs the notice, people and name cards'
 * edited fields from the log and then refreshes every card. A change of problem only refreshes.
 * Each refresh hides the body while folded and disables it while the store reports a problem. The
 * folded state is read from settings at construction and written back on every toggle.
 */
#include "app/screens/consent/consent_view.h"

#include "app/design/metrics.h"
#include "app/model/app_model.h"
#include "app/model/consent_store_model.h"
#include "app/screens/consent/consent_header_card.h"
#include "app/screens/consent/consent_log_card.h"
#include "app/screens/consent/consent_messages_card.h"
#include "app/screens/consent/consent_name_card.h"
#include "app/screens/consent/consent_notice_card.h"
#include "app/screens/consent/consent_people_card.h"
#include "app/screens/consent/consent_readiness_card.h"

#include <QVBoxLayout>

namespace norvail {

ConsentView::ConsentView(AppModel& model, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_store(new ConsentStoreModel(model.consent(), this))
    , m_expanded(model.settings().values().consentSectionExpanded)
{
    setObjectName(QStringLiteral("consent.view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    m_header = new ConsentHeaderCard(model, *m_store, this);
    // The header gets the saved state before the first refresh, so its toggle already matches the
    // body's visibility.
    m_header->setExpanded(m_expanded);
    column->addWidget(m_header);
    // The header only asks for a toggle. The view owns the state, so setExpanded flips it, saves
    // it and redraws.
    connect(
        m_header, &ConsentHeaderCard::toggleRequested, this, [this] { setExpanded(!m_expanded); });

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("consent.body"));
    auto* cards = new QVBoxLayout(m_body);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(Spacing::page);
    m_name = new ConsentNameCard(model, *m_store, m_body);
    m_notice = new ConsentNoticeCard(model, *m_store, m_body);
    m_messages = new ConsentMessagesCard(model, *m_store, m_body);
    m_people = new ConsentPeopleCard(model, *m_store, m_body);
    m_log = new ConsentLogCard(model, *m_store, dialogs, m_body);
    m_readiness = new ConsentReadinessCard(model, *m_store, m_body);
    // Cards are added in bodyCards() order, so that array sets both their order on screen and the
    // order they are refreshed in.
    for (ConsentCard* card : bodyCards())
        cards->addWidget(card);
    column->addWidget(m_body);

    // Sync runs before refresh, so the cards redraw from fields that already hold the changed log.
    connect(m_store, &ConsentStoreModel::bookChanged, this, [this] {
        sync();
        refresh();
    });
    connect(m_store, &ConsentStoreModel::problemChanged, this, [this] { refresh(); });
    // The same sync-then-refresh pass fills every card once, before any store signal arrives.
    sync();
    refresh();
}

ConsentView::~ConsentView() = default;

const ConsentNotice& ConsentView::draft() const noexcept
{
    return m_notice->draft();
}

std::array<ConsentCard*, 6> ConsentView::bodyCards() const noexcept
{
    return { m_name, m_notice, m_messages, m_people, m_log, m_readiness };
}

void ConsentView::sync()
{
    // Only these three cards are synced. The messages, log and readiness cards get refresh alone.
    m_notice->sync();
    m_people->sync();
    m_name->sync();
}

void ConsentView::refresh()
{
    m_header->setExpanded(m_expanded);
    m_header->refresh();
    m_body->setVisible(m_expanded);
    // While the store reports a problem, the body stays on screen but every card in it is
    // disabled.
    m_body->setEnabled(!m_store->problem());
    for (ConsentCard* card : bodyCards())
        card->refresh();
}

void ConsentView::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // Saved to settings, which the constructor reads, so a new view opens folded or unfolded as it
    // was left.
    m_model.settings().setConsentSectionExpanded(expanded);
    // Unfolding shows the record form anew, so its date starts at the present moment.
    if (expanded)
        m_people->resetRecordedAt();
    refresh();
}

} // namespace norvail

#include "moc_consent_view.cpp"
