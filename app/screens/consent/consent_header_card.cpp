/*
 * Builds the head card of the consent section once and redraws it from the stored log on each
 * refresh. The constructor lays out the title with a version pill, the log's problem line, a
 * warning block with suggested wording and a copy button, and the fold button, whose press is only
 * passed on as toggleRequested. refresh reads the current notice, the store's problem and the
 * notice rules to set visibility and texts. The two button labels come from the card's own flags,
 * so the owner calls setExpanded before refresh for the fold text to match.
 */
#include "app/screens/consent/consent_header_card.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/disclosure.h"
#include "app/design/metrics.h"
#include "app/design/status_pill.h"
#include "app/design/symbol.h"
#include "app/design/symbol_label.h"
#include "app/design/text_label.h"
#include "app/model/consent_store_model.h"
#include "app/screens/consent/qt_values.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

ConsentHeaderCard::ConsentHeaderCard(AppModel& model, ConsentStoreModel& store, QWidget* parent)
    : ConsentCard(model, store, parent)
{
    setObjectName(QStringLiteral("consent.header"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::group);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(headingLabel(QStringLiteral("Consent & notices"), this));
    titleRow->addStretch();
    // The pill starts empty; refresh gives it text when a current notice exists and hides it
    // otherwise.
    m_versionPill = new StatusPill({}, Tint::green, this);
    m_versionPill->setObjectName(QStringLiteral("consent.versionPill"));
    titleRow->addWidget(m_versionPill);
    column->addLayout(titleRow);

    column->addWidget(secondaryLabel(
        QStringLiteral("One notice and one log for every consent point. Norvail does not analyze "
                       "faces or video yet, so nothing here switches any analysis on."),
        12, this));

    // refresh fills this from the store's problem and hides it when there is none.
    m_problem = new SymbolLabel(
        Symbol::exclamationmarkTriangle, 14, {}, TextRole::control(), Tint::orange, this);
    m_problem->setObjectName(QStringLiteral("consent.problem"));
    column->addWidget(m_problem);

    // One container holds the warning and its disclosure, so refresh shows or hides both with one
    // call.
    m_overstates = new QWidget(this);
    m_overstates->setObjectName(QStringLiteral("consent.overstates"));
    auto* warning = new QVBoxLayout(m_overstates);
    warning->setContentsMargins(0, 0, 0, 0);
    auto* overstates = new SymbolLabel(Symbol::exclamationmarkTriangle, 14,
        QStringLiteral("Your notice describes features Norvail doesn't use yet"),
        TextRole::control(QFont::DemiBold), Tint::orange, m_overstates);
    overstates->setObjectName(QStringLiteral("consent.overstatesWarning"));
    warning->addWidget(overstates);
    auto* disclosure
        = new Disclosure(QStringLiteral("Preview wording for today's features"), m_overstates);
    disclosure->setObjectName(QStringLiteral("consent.suggestion"));
    // Built without a parent and handed to the disclosure as its content.
    auto* content = new QWidget;
    auto* inner = new QVBoxLayout(content);
    inner->setSpacing(Spacing::stack);
    inner->addWidget(secondaryLabel(
        QStringLiteral("Norvail records consent for face and voice cues only. Those cues are off, "
                       "so you don't need a notice for today's features; use this wording in your "
                       "own meeting invite or intro if you like."),
        12, content));
    m_suggestedShort = textLabel({}, TextRole::text(), QPalette::WindowText, WordWrap::on, content);
    m_suggestedShort->setObjectName(QStringLiteral("consent.suggestedShort"));
    m_suggestedShort->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_suggestedDetails = secondaryLabel({}, 12, content);
    m_suggestedDetails->setObjectName(QStringLiteral("consent.suggestedDetails"));
    m_suggestedDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(m_suggestedShort);
    inner->addWidget(m_suggestedDetails);
    m_copyWording = button(QStringLiteral("Copy wording"), ButtonKind::secondary,
        QStringLiteral("consent.copyWording"), content);
    inner->addWidget(m_copyWording, 0, Qt::AlignLeft);
    disclosure->setContent(content);
    warning->addWidget(disclosure);
    column->addWidget(m_overstates);
    // Copies both suggested texts, each with the consultant's name filled in, joined by a blank
    // line. The name is read at the click, so it matches the log at that moment. The flag stays
    // set, so every later refresh labels the button Copied.
    connect(m_copyWording, &QPushButton::clicked, this, [this] {
        const std::string name = ConsentRules::consultantName(book());
        QGuiApplication::clipboard()->setText(
            qs(ConsentNotice::render(ConsentRules::suggestedShort, name) + "\n\n"
                + ConsentNotice::render(ConsentRules::suggestedDetails, name)));
        m_copiedSuggestion = true;
        refresh();
    });

    m_toggle = button({}, ButtonKind::secondary, QStringLiteral("consent.toggle"), this);
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    // The card folds nothing itself; it forwards the click, and the expanded state changes only
    // through setExpanded.
    connect(m_toggle, &QPushButton::clicked, this, &ConsentHeaderCard::toggleRequested);
}

void ConsentHeaderCard::refresh()
{
    const ConsentBook& log = book();
    // current gives no value when the log holds no notice yet, and that hides the pill.
    const std::optional<ConsentNotice> present = current(log);
    m_versionPill->setVisible(present.has_value());
    if (present)
        m_versionPill->setText(QStringLiteral("Notice version %1").arg(present->version));
    m_problem->setVisible(store().problem().has_value());
    // value_or leaves the label empty while the store has no problem and the line is hidden.
    m_problem->setText(qs(store().problem().value_or("")));
    // noticeOverstates alone decides whether the warning block shows; the suggested texts below
    // are recomputed even while it is hidden.
    m_overstates->setVisible(ConsentRules::noticeOverstates(log));
    const std::string name = ConsentRules::consultantName(log);
    m_suggestedShort->setText(qs(ConsentNotice::render(ConsentRules::suggestedShort, name)));
    m_suggestedDetails->setText(qs(ConsentNotice::render(ConsentRules::suggestedDetails, name)));
    m_copyWording->setText(
        m_copiedSuggestion ? QStringLiteral("Copied") : QStringLiteral("Copy wording"));
    // The label follows m_expanded, which only setExpanded changes.
    m_toggle->setText(m_expanded ? QStringLiteral("Hide consent records")
                                 : QStringLiteral("Show notice, people, log and readiness"));
}

} // namespace norvail

#include "moc_consent_header_card.cpp"
