/*
 * Shows the consent log as decision rows for one person or everyone, and saves that view as CSV.
 * The picker's choice is kept as a person id in m_filter, empty meaning everyone. refresh rebuilds
 * the picker from the log's people, selects the entry for that id, and rebuilds every row from
 * scratch. Export runs as a coroutine: it renders the CSV first, waits for a save dialog, then
 * hands the text to the export operation if the card still exists and a path was chosen.
 */
#include "app/screens/consent/consent_log_card.h"

#include "app/controllers/async/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/picker.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/export_operations.h"
#include "app/screens/consent/qt_values.h"
#include "core/consent/consent_csv.h"
#include "core/json/json_coding.h"
#include "core/presentation/consent_rules.h"
#include "core/text/text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

using namespace CardWidgets;

ConsentLogCard::ConsentLogCard(
    AppModel& model, ConsentStoreModel& store, FileDialogs* dialogs, QWidget* parent)
    : ConsentCard(model, store, parent)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("consent.logCard"));
    auto* column = contentLayout();
    column->setSpacing(Spacing::group);
    auto* header = new QHBoxLayout;
    header->addWidget(headingLabel(QStringLiteral("Consent log"), this));
    header->addStretch();
    m_filterPicker = new Picker(this);
    m_filterPicker->setObjectName(QStringLiteral("log.filter"));
    m_filterPicker->setMaximumWidth(260);
    m_filterPicker->setFont(TextRole::footnote());
    m_export = button(QStringLiteral("Export CSV…"), ButtonKind::secondary,
        QStringLiteral("consent.exportCSV"), this);
    header->addWidget(titled(QStringLiteral("Show"), m_filterPicker, 12, this));
    header->addWidget(m_export);
    column->addLayout(header);
    column->addWidget(secondaryLabel(
        QStringLiteral("Every agreement, decline and withdrawal, newest first: who, when, where, "
                       "which notice version and which signals. Never call content. The CSV leaves "
                       "out contact details."),
        12, this));
    m_logRows = new QVBoxLayout;
    m_logRows->setSpacing(Spacing::stack);
    column->addLayout(m_logRows);
    // activated fires only on a user's choice, not on the clear and addItem calls in refresh, so
    // rebuilding the picker does not feed back into m_filter.
    connect(m_filterPicker, &QComboBox::activated, this, [this](int index) {
        m_filter = utf8(m_filterPicker->itemData(index).toString());
        refresh();
    });
    connect(m_export, &QPushButton::clicked, this, [this] { launch(exportLog()); });
}

QCoro::Task<> ConsentLogCard::exportLog()
{
    // An empty filter passes no person to csv, as refresh does for log, so the file matches the
    // rows on screen.
    const std::optional<std::string> person
        = m_filter.empty() ? std::nullopt : std::optional(m_filter);
    // Fixed before the dialog opens: changes made meanwhile are not in the file.
    const std::string text = csv(book(), person);
    // The QPointer turns null if the card is destroyed while the dialog is open; the check after
    // the await then stops before model() is used.
    const QPointer<ConsentLogCard> self(this);
    auto asked = m_dialogs->chooseSaveFile(QStringLiteral("Export consent log"),
        QStringLiteral("Norvail-consent-log.csv"), { QStringLiteral("CSV (*.csv)") },
        QStringLiteral("csv"));
    const FileChoice chosen = co_await std::move(asked);
    // With no path chosen nothing is written.
    if (!self || !chosen.path)
        co_return;
    auto saving = ExportOperations::saveConsentLog(model(), text, *chosen.path);
    co_await saving;
}

void ConsentLogCard::refresh()
{
    const ConsentBook& log = book();
    // Rebuilt on every refresh so people added to the log appear; the first entry carries an empty
    // id for everyone.
    m_filterPicker->clear();
    m_filterPicker->addItem(QStringLiteral("Everyone"), QString());
    for (const ConsentPerson& entry : log.people) {
        m_filterPicker->addItem(qs(ConsentRules::displayName(log, entry.id)), qs(entry.id));
        // The entry whose id equals m_filter becomes the current one.
        if (entry.id == m_filter)
            m_filterPicker->setCurrentIndex(m_filterPicker->count() - 1);
    }
    const std::vector<ConsentRecord> entries
        = norvail::log(log, m_filter.empty() ? std::nullopt : std::optional(m_filter));
    // Export needs at least one shown row and file dialogs; with dialogs null the button stays
    // disabled.
    m_export->setEnabled(!entries.empty() && m_dialogs != nullptr);
    // Every earlier row is deleted before the new list is built.
    deleteLayoutItems(*m_logRows);
    if (entries.empty())
        m_logRows->addWidget(
            secondaryLabel(QStringLiteral("No decisions recorded yet."), 12, nullptr));
    for (const ConsentRecord& entry : entries) {
        // An agreement shows a check, orange when spoken and green for other channels; a decline
        // or withdrawal takes its own symbol in the secondary tint whatever the channel.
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
        // A note adds a third line only when it is not empty.
        if (!entry.note.empty())
            lines->addWidget(secondaryLabel(qs(entry.note), 11, texts));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Spacing::stack);
        line->addWidget(new SymbolMark(symbol, 16, color, row), 0, Qt::AlignTop);
        // texts was created without a parent and is moved into the row before it is laid out.
        texts->setParent(row);
        line->addWidget(texts, 1);
        row->setObjectName(QStringLiteral("log.row"));
        m_logRows->addWidget(row);
    }
}

} // namespace norvail

#include "moc_consent_log_card.cpp"
