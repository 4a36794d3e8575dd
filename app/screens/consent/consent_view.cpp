#include "app/screens/consent/consent_view.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/disclosure.h"
#include "app/design/elided_text.h"
#include "app/design/metrics.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_label.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/consent_store_model.h"
#include "app/screens/consent/qt_values.h"
#include "core/consent/consent_readiness.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"
#include "core/text/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

ConsentView::ConsentView(AppModel& model, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dialogs(dialogs)
    , m_store(new ConsentStoreModel(model.consent(), this))
    , m_draft(ConsentNotice::starter(now()))
    , m_recordedAt(now())
    , m_expanded(model.settings().values().consentSectionExpanded)
{
    setObjectName(QStringLiteral("consent.view"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    column->addWidget(buildHeader());

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("consent.body"));
    auto* cards = new QVBoxLayout(m_body);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(Spacing::page);
    for (QWidget* card : { buildYourName(), buildNotice(), buildMessages(), buildPeople(),
             buildLog(), buildReadiness() }) {
        card->setParent(m_body);
        cards->addWidget(card);
    }
    column->addWidget(m_body);

    connect(m_store, &ConsentStoreModel::bookChanged, this, [this] {
        sync();
        refresh();
    });
    connect(m_store, &ConsentStoreModel::problemChanged, this, [this] { refresh(); });
    sync();
    refresh();
}

ConsentView::~ConsentView() = default;

Date ConsentView::now() const
{
    return m_model.wallClock().now();
}

const ConsentBook& ConsentView::book() const
{
    return m_store->book();
}

bool ConsentView::apply(const std::function<void(ConsentBook&)>& change)
{
    if (std::optional<std::string> message = m_store->update(change)) {
        m_model.setError(std::move(message));
        return false;
    }
    return true;
}

void ConsentView::sync()
{
    const ConsentBook& log = book();
    if (const std::optional<ConsentNotice> present = current(log);
        present && present->version != m_loadedVersion) {
        m_draft = *present;
        m_loadedVersion = present->version;
        m_version = present->version;
        m_signals = { present->signals.begin(), present->signals.end() };
        m_material = false;
        showDraft();
    }
    m_minimum = std::max(m_minimum, log.minimumAcceptedVersion);
    if (m_yourName->text().isEmpty()) {
        m_filling = true;
        m_yourName->setText(qs(ConsentRules::consultantName(log)));
        m_filling = false;
    }
}

void ConsentView::refresh()
{
    refreshHeader();
    m_body->setVisible(m_expanded);
    m_body->setEnabled(!m_store->problem());
    refreshYourName();
    refreshNotice();
    refreshMessages();
    refreshPeople();
    refreshRecordForm();
    refreshLog();
    refreshReadiness();
}

void ConsentView::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_model.settings().setConsentSectionExpanded(expanded);
    // Unfolding shows the record form anew, so its date starts at the present moment.
    if (expanded)
        resetRecordedAt();
    refresh();
}

QWidget* ConsentView::buildHeader()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("consent.header"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::group);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(headingLabel(QStringLiteral("Consent & notices"), card));
    titleRow->addStretch();
    m_versionPill = new StatusPill({}, Tint::green, card);
    m_versionPill->setObjectName(QStringLiteral("consent.versionPill"));
    titleRow->addWidget(m_versionPill);
    column->addLayout(titleRow);

    column->addWidget(secondaryLabel(
        QStringLiteral("One notice and one log for every consent point. Norvail does not analyze "
                       "faces or video yet, so nothing here switches any analysis on."),
        12, card));

    m_problem = new SymbolLabel(
        Symbol::exclamationmarkTriangle, 14, {}, TextRole::control(), Tint::orange, card);
    m_problem->setObjectName(QStringLiteral("consent.problem"));
    column->addWidget(m_problem);

    m_overstates = new QWidget(card);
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
    connect(m_copyWording, &QPushButton::clicked, this, [this] {
        const std::string name = ConsentRules::consultantName(book());
        QGuiApplication::clipboard()->setText(
            qs(ConsentNotice::render(ConsentRules::suggestedShort, name) + "\n\n"
                + ConsentNotice::render(ConsentRules::suggestedDetails, name)));
        m_copiedSuggestion = true;
        refreshHeader();
    });

    m_toggle = button({}, ButtonKind::secondary, QStringLiteral("consent.toggle"), card);
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    return card;
}

void ConsentView::refreshHeader()
{
    const ConsentBook& log = book();
    const std::optional<ConsentNotice> present = current(log);
    m_versionPill->setVisible(present.has_value());
    if (present)
        m_versionPill->setText(QStringLiteral("Notice version %1").arg(present->version));
    m_problem->setVisible(m_store->problem().has_value());
    m_problem->setText(qs(m_store->problem().value_or("")));
    m_overstates->setVisible(ConsentRules::noticeOverstates(log));
    const std::string name = ConsentRules::consultantName(log);
    m_suggestedShort->setText(qs(ConsentNotice::render(ConsentRules::suggestedShort, name)));
    m_suggestedDetails->setText(qs(ConsentNotice::render(ConsentRules::suggestedDetails, name)));
    m_copyWording->setText(
        m_copiedSuggestion ? QStringLiteral("Copied") : QStringLiteral("Copy wording"));
    m_toggle->setText(m_expanded ? QStringLiteral("Hide consent records")
                                 : QStringLiteral("Show notice, people, log and readiness"));
}

QWidget* ConsentView::buildYourName()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("consent.yourNameCard"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::group);
    column->addWidget(headingLabel(QStringLiteral("Your name"), card));
    column->addWidget(secondaryLabel(QStringLiteral("Shown wherever the notice says {consultant}, "
                                                    "and used for your own consent below."),
        12, card));
    auto* row = new QHBoxLayout;
    m_yourName = new QLineEdit(card);
    m_yourName->setObjectName(QStringLiteral("consent.yourName"));
    m_yourName->setPlaceholderText(QStringLiteral("Your name"));
    m_yourName->setMaximumWidth(320);
    m_saveName = button(QStringLiteral("Save name"), ButtonKind::secondary,
        QStringLiteral("consent.saveName"), card);
    row->addWidget(m_yourName);
    row->addWidget(m_saveName);
    row->addStretch();
    column->addLayout(row);
    connect(m_yourName, &QLineEdit::textChanged, this, [this] { refreshYourName(); });
    connect(m_saveName, &QPushButton::clicked, this, [this] {
        const std::string typed = utf8(m_yourName->text());
        const std::string id = randomUUIDString();
        apply([&](ConsentBook& log) { (void)setConsultant(log, typed, id); });
    });
    return card;
}

void ConsentView::refreshYourName()
{
    m_saveName->setEnabled(ConsentRules::maySaveName(book(), utf8(m_yourName->text())));
}

QWidget* ConsentView::buildMessages()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("consent.messagesCard"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    column->addWidget(headingLabel(QStringLiteral("Ask in writing"), card));
    column->addWidget(secondaryLabel(
        QStringLiteral("Norvail has no consent page yet. Send one of these messages, then log the "
                       "reply below against the notice version it names. Norvail does not read "
                       "these cues yet, so you are asking ahead of the feature."),
        12, card));
    for (ConsentMessageKind kind : { ConsentMessageKind::booking, ConsentMessageKind::email,
             ConsentMessageKind::meetingChat }) {
        const QString raw = qs(rawValue(kind));
        auto* row = new QHBoxLayout;
        row->setSpacing(Spacing::group);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(Spacing::snug);
        texts->addWidget(textLabel(qs(title(kind)), TextRole::control(QFont::DemiBold),
            QPalette::WindowText, WordWrap::off, card));
        auto* text = new ElidedText({}, 3, card);
        text->setFont(TextRole::footnote());
        text->setObjectName(QStringLiteral("messages.%1").arg(raw));
        texts->addWidget(text);
        row->addLayout(texts, 1);
        auto* copy = button(QStringLiteral("Copy"), ButtonKind::secondary,
            QStringLiteral("messages.copy.%1").arg(raw), card);
        row->addWidget(copy, 0, Qt::AlignTop);
        column->addLayout(row);
        m_messageTexts[kind] = text;
        m_messageCopy[kind] = copy;
        connect(copy, &QPushButton::clicked, this, [this, kind] {
            const auto found = m_messages.find(kind);
            if (found == m_messages.end())
                return;
            QGuiApplication::clipboard()->setText(qs(found->second));
            m_copied = kind;
            refreshMessages();
        });
    }
    return card;
}

void ConsentView::refreshMessages()
{
    m_messages = messages(book(), ConsentRules::consultantName(book()));
    for (const auto& [kind, text] : m_messageTexts) {
        const auto found = m_messages.find(kind);
        text->setText(found == m_messages.end() ? QString() : qs(found->second));
        QPushButton* copy = m_messageCopy.at(kind);
        copy->setEnabled(found != m_messages.end());
        copy->setText(m_copied == kind ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    }
}

} // namespace norvail
