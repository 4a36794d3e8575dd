// The log and readiness cards of the consent section: the decision log with its CSV export, and
// the check that everyone on video and the consultant agreed in writing.
#include "app/controllers/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/eyebrow.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/picker.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/consent_store_model.h"
#include "app/model/export_operations.h"
#include "app/screens/consent/consent_view.h"
#include "app/screens/consent/qt_values.h"
#include "core/consent/consent_csv.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"
#include "core/text/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

namespace {

// A symbol beside a text, both in one colour.
QWidget* symbolLine(Symbol symbol, Tint color, QLabel* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Spacing::related);
    line->addWidget(new SymbolMark(symbol, 14, color, row), 0, Qt::AlignTop);
    text->setParent(row);
    line->addWidget(text, 1);
    return row;
}

} // namespace

QWidget* ConsentView::buildLog()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("consent.logCard"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::group);
    auto* header = new QHBoxLayout;
    header->addWidget(headingLabel(QStringLiteral("Consent log"), card));
    header->addStretch();
    m_filterPicker = new Picker(card);
    m_filterPicker->setObjectName(QStringLiteral("log.filter"));
    m_filterPicker->setMaximumWidth(260);
    m_filterPicker->setFont(TextRole::footnote());
    m_export = button(QStringLiteral("Export CSV…"), ButtonKind::secondary,
        QStringLiteral("consent.exportCSV"), card);
    header->addWidget(titled(QStringLiteral("Show"), m_filterPicker, 12, card));
    header->addWidget(m_export);
    column->addLayout(header);
    column->addWidget(secondaryLabel(
        QStringLiteral("Every agreement, decline and withdrawal, newest first: who, when, where, "
                       "which notice version and which signals. Never call content. The CSV leaves "
                       "out contact details."),
        12, card));
    m_logRows = new QVBoxLayout;
    m_logRows->setSpacing(Spacing::stack);
    column->addLayout(m_logRows);
    connect(m_filterPicker, &QComboBox::activated, this, [this](int index) {
        m_filter = utf8(m_filterPicker->itemData(index).toString());
        refreshLog();
    });
    connect(m_export, &QPushButton::clicked, this, [this] { launch(exportLog()); });
    return card;
}

QCoro::Task<> ConsentView::exportLog()
{
    const std::optional<std::string> person
        = m_filter.empty() ? std::nullopt : std::optional(m_filter);
    // Fixed before the dialog opens: changes made meanwhile are not in the file.
    const std::string text = csv(book(), person);
    const QPointer<ConsentView> self(this);
    auto asked = m_dialogs->chooseSaveFile(QStringLiteral("Export consent log"),
        QStringLiteral("Norvail-consent-log.csv"), { QStringLiteral("CSV (*.csv)") },
        QStringLiteral("csv"));
    const FileChoice chosen = co_await std::move(asked);
    if (!self || !chosen.path)
        co_return;
    auto saving = ExportOperations::saveConsentLog(m_model, text, *chosen.path);
    co_await saving;
}

void ConsentView::refreshLog()
{
    const ConsentBook& log = book();
    m_filterPicker->clear();
    m_filterPicker->addItem(QStringLiteral("Everyone"), QString());
    for (const ConsentPerson& entry : log.people) {
        m_filterPicker->addItem(qs(ConsentRules::displayName(log, entry.id)), qs(entry.id));
        if (entry.id == m_filter)
            m_filterPicker->setCurrentIndex(m_filterPicker->count() - 1);
    }
    const std::vector<ConsentRecord> entries
        = norvail::log(log, m_filter.empty() ? std::nullopt : std::optional(m_filter));
    m_export->setEnabled(!entries.empty() && m_dialogs != nullptr);
    deleteLayoutItems(*m_logRows);
    if (entries.empty())
        m_logRows->addWidget(
            secondaryLabel(QStringLiteral("No decisions recorded yet."), 12, nullptr));
    for (const ConsentRecord& entry : entries) {
        Symbol symbol = Symbol::checkmarkCircle;
        Tint color = entry.channel == ConsentChannel::spoken ? Tint::orange : Tint::green;
        if (entry.decision == ConsentDecision::declined) {
            symbol = Symbol::xmarkCircle;
            color = Tint::secondary;
        } else if (entry.decision == ConsentDecision::withdrawn) {
            symbol = Symbol::arrowUturnBackwardCircle;
            color = Tint::secondary;
        }
        auto* texts = new QWidget;
        auto* lines = new QVBoxLayout(texts);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(Spacing::textLines);
        auto* first = textLabel(qs(ConsentRules::recordFirstLine(log, entry)), TextRole::control(),
            QPalette::WindowText, WordWrap::on, texts);
        first->setObjectName(QStringLiteral("log.first"));
        lines->addWidget(first);
        auto* second = secondaryLabel(qs(ConsentRules::recordSecondLine(entry)), 11, texts);
        second->setObjectName(QStringLiteral("log.second"));
        lines->addWidget(second);
        if (!entry.note.empty())
            lines->addWidget(secondaryLabel(qs(entry.note), 11, texts));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Spacing::stack);
        line->addWidget(new SymbolMark(symbol, 16, color, row), 0, Qt::AlignTop);
        texts->setParent(row);
        line->addWidget(texts, 1);
        row->setObjectName(QStringLiteral("log.row"));
        m_logRows->addWidget(row);
    }
}

QWidget* ConsentView::buildReadiness()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("consent.readinessCard"));
    auto* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);
    auto* header = new QHBoxLayout;
    header->addWidget(headingLabel(QStringLiteral("Call readiness"), card));
    header->addStretch();
    m_readyPill = new StatusPill({}, std::nullopt, card);
    m_readyPill->setObjectName(QStringLiteral("readiness.pill"));
    header->addWidget(m_readyPill);
    column->addLayout(header);
    column->addWidget(secondaryLabel(
        QStringLiteral("Choose everyone who will be on video. This is a status check only. Norvail "
                       "does not analyze video yet, so Ready unlocks nothing today."),
        12, card));
    column->addWidget(new Eyebrow(QStringLiteral("On video"), card));
    m_participantRows = new QVBoxLayout;
    column->addLayout(m_participantRows);

    auto* signalRow = new QHBoxLayout;
    signalRow->setSpacing(Spacing::cardSections);
    signalRow->addWidget(secondaryLabel(QStringLiteral("Signals"), 11, card));
    for (ConsentSignal signal : { ConsentSignal::face, ConsentSignal::voice }) {
        auto* box = new QCheckBox(card);
        box->setObjectName(QStringLiteral("readiness.signal.%1").arg(qs(rawValue(signal))));
        m_readinessSignals[signal] = box;
        signalRow->addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, signal](bool on) {
            if (m_filling)
                return;
            const std::optional<ConsentNotice> present = current(book());
            const bool covered
                = present && std::ranges::find(present->signals, signal) != present->signals.end();
            if (on && covered)
                m_requested.insert(signal);
            else if (!on)
                m_requested.erase(signal);
            refreshReadiness();
        });
    }
    signalRow->addStretch();
    column->addLayout(signalRow);

    column->addWidget(new Eyebrow(QStringLiteral("Your own consent"), card));
    auto* ownRow = new QHBoxLayout;
    m_agree = button({}, ButtonKind::primary, QStringLiteral("readiness.agree"), card);
    m_withdrawMine = button(QStringLiteral("Withdraw mine"), ButtonKind::secondary,
        QStringLiteral("readiness.withdrawMine"), card);
    ownRow->addWidget(m_agree);
    ownRow->addWidget(m_withdrawMine);
    ownRow->addStretch();
    column->addLayout(ownRow);
    m_nameWarning
        = tintedLabel(QStringLiteral("Save your name above first."), 11, Tint::orange, card);
    m_nameWarning->setObjectName(QStringLiteral("readiness.nameWarning"));
    column->addWidget(m_nameWarning);
    m_result = new QVBoxLayout;
    column->addLayout(m_result);

    connect(m_agree, &QPushButton::clicked, this, [this] {
        const ConsentBook& log = book();
        const std::optional<ConsentNotice> present = current(log);
        if (!log.consultantID || !present)
            return;
        const std::string own = *log.consultantID;
        const Date at = now();
        const std::string id = randomUUIDString();
        apply([&](ConsentBook& changed) {
            (void)record(changed, own, ConsentDecision::agreed, ConsentChannel::norvail,
                present->version, present->signals, std::nullopt, at, std::nullopt, std::nullopt,
                "", id);
        });
    });
    connect(m_withdrawMine, &QPushButton::clicked, this, [this] {
        const ConsentBook& log = book();
        if (!log.consultantID)
            return;
        const std::string own = *log.consultantID;
        const Date at = now();
        apply([&](ConsentBook& changed) {
            (void)withdraw(changed, own, ConsentChannel::norvail, at, "");
        });
    });
    return card;
}

void ConsentView::refreshReadiness()
{
    const ConsentBook& log = book();
    const std::optional<ConsentNotice> present = current(log);

    deleteLayoutItems(*m_participantRows);
    const std::vector<ConsentPerson> shown = ConsentRules::readinessPeople(log);
    if (shown.empty())
        m_participantRows->addWidget(
            secondaryLabel(QStringLiteral("Add people above first."), 12, nullptr));
    for (const ConsentPerson& entry : shown) {
        auto* box = new QCheckBox(qs(entry.name));
        box->setObjectName(QStringLiteral("readiness.person.%1").arg(qs(entry.id)));
        box->setChecked(m_participants.contains(entry.id));
        const std::string id = entry.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                m_participants.insert(id);
            else
                m_participants.erase(id);
            // Rebuilding the rows would delete this box inside its own signal.
            QMetaObject::invokeMethod(
                this, [this] { refreshReadiness(); }, Qt::QueuedConnection);
        });
        m_participantRows->addWidget(box);
    }

    const std::vector<ConsentSignal> signalsShown
        = ConsentRules::readinessSignals(log, m_requested);
    m_filling = true;
    for (const auto& [signal, box] : m_readinessSignals) {
        const bool covered
            = present && std::ranges::find(present->signals, signal) != present->signals.end();
        box->setVisible(std::ranges::find(signalsShown, signal) != signalsShown.end());
        box->setText(qs(title(signal))
            + (covered ? QString() : QStringLiteral(", not in the current notice")));
        box->setChecked(m_requested.contains(signal));
    }
    m_filling = false;

    m_agree->setText(present ? qs(ConsentRules::ownConsentLabel(*present))
                             : QStringLiteral("I agree to the current notice"));
    m_agree->setEnabled(log.consultantID.has_value() && present.has_value());
    m_withdrawMine->setEnabled(log.consultantID.has_value());
    m_nameWarning->setVisible(!log.consultantID);

    const ConsentReadiness readiness
        = ConsentGate::check(log, ConsentRules::readinessParticipants(log, m_participants),
            log.consultantID, { m_requested.begin(), m_requested.end() });
    m_readyPill->setText(readiness.ready() ? QStringLiteral("Ready") : QStringLiteral("Not ready"));
    m_readyPill->setTint(readiness.ready() ? Tint::green : Tint::orange);
    deleteLayoutItems(*m_result);
    if (readiness.ready()) {
        auto* text
            = tintedLabel(QStringLiteral("Everyone named here agreed in writing, and so did you."),
                13, Tint::green, nullptr);
        text->setObjectName(QStringLiteral("readiness.gap"));
        m_result->addWidget(symbolLine(Symbol::checkmarkSeal, Tint::green, text, nullptr));
    }
    for (const ConsentGap& gap : readiness.gaps) {
        auto* text = secondaryLabel(qs(ConsentRules::gapLine(log, gap)), 12, nullptr);
        text->setObjectName(QStringLiteral("readiness.gap"));
        m_result->addWidget(symbolLine(Symbol::circleDotted, Tint::secondary, text, nullptr));
    }
}

} // namespace norvail
