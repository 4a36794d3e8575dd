/*
 * Builds the after-call card that lists an AI draft of record entries, plus the sheets for
 * confirming a new draft and editing one entry. RecordDraftSection::refresh reads the model and
 * its draft controller on every change signal, rebuilding the per-item rows only when the draft or
 * the wordings they would replace have changed. Each DraftItemRow sends its own approve or dismiss
 * request through the model in a coroutine and reports a refusal in place. The section remembers
 * which item a decision started from, so that after the rebuild it can move focus to a
 * neighbouring row, or hand focus back if the row survives. Approve-all applies the lead's items
 * one at a time and stops at the first refusal.
 */
#include "app/screens/after_call/record_draft_section.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/disclosure.h"
#include "app/design/eyebrow.h"
#include "app/design/focus_order.h"
#include "app/design/hairline.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/text_editor.h"
#include "app/design/text_label.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/after_call/section_widgets.h"
#include "app/screens/coach/plain_text.h"
#include "core/presentation/after_call_rules.h"
#include "core/presentation/draft_request.h"
#include "core/presentation/quoted_help.h"
#include "core/presentation/record_draft_rules.h"
#include "core/provider/ai_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

namespace norvail {

namespace {

// Makes a row with a 12-point symbol pinned to the top and the given label taking all remaining
// width, so wrapped text stays beside the symbol's first line.
QWidget* symbolLine(Symbol symbol, QLabel* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::labelToField);
    layout->addWidget(new SymbolMark(symbol, 12, Tint::secondary, row), 0, Qt::AlignTop);
    // The label is created by the caller with the sheet as parent; it is moved into the row so it
    // lays out and is destroyed with it.
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// Counts only the items still awaiting a decision; approved and dismissed items are left out, so
// the number drops as the consultant decides.
static std::int64_t pendingCount(const RecordDraft& draft)
{
    return std::count_if(draft.items.begin(), draft.items.end(),
        [](const DraftItem& item) { return item.status == DraftItemStatus::pending; });
}

// The session ID plus the retry flag identify a sheet, so confirm() can tell whether a request
// matches the sheet already open.
std::string DraftConfirmation::id() const
{
    return draftConfirmationID(scope.sessionID, retry);
}

// --- Confirmation sheet ---

DraftConfirmView::DraftConfirmView(AppModel& model, DraftConfirmation confirmation, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_confirmation(std::move(confirmation))
{
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("sheet.draftConfirm"), 580, 30, 14);
    setProperty("confirmationID", qtext(m_confirmation.id()));
    auto* title = new TintedLabel(m_confirmation.retry ? QStringLiteral("Draft this call again?")
                                                       : QStringLiteral("Draft this call?"),
        TextRole::blockTitle(), Tint::ink, this);
    title->setObjectName(QStringLiteral("draftConfirm.title"));
    column->addWidget(title);
    // The explanation of why the call was not drafted automatically is only shown for a first,
    // manual draft; a retry needs no such note.
    if (!m_confirmation.retry) {
        auto* why = textLabel(QStringLiteral("This call was not drafted automatically. Norvail "
                                             "drafts only after a call ends normally with cloud "
                                             "coaching on, and not after an off-record pause or "
                                             "a stalled finish."),
            TextRole::control(), secondaryStyleRole, WordWrap::on, this);
        why->setObjectName(QStringLiteral("draftConfirm.manualNote"));
        column->addWidget(why);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(Spacing::labelToField);
    m_sends = textLabel({}, TextRole::footnote(), QPalette::WindowText, WordWrap::on, this);
    m_sends->setObjectName(QStringLiteral("draftConfirm.sends"));
    auto* provider = textLabel(
        qtext(draftProviderLine(m_confirmation.scope.provider, m_confirmation.scope.model)),
        TextRole::footnote(), QPalette::WindowText, WordWrap::on, this);
    provider->setObjectName(QStringLiteral("draftConfirm.provider"));
    m_cost = textLabel({}, TextRole::footnote(), QPalette::WindowText, WordWrap::on, this);
    m_cost->setObjectName(QStringLiteral("draftConfirm.cost"));
    lines->addWidget(symbolLine(Symbol::textBubble, m_sends, this));
    lines->addWidget(symbolLine(Symbol::arrowUpRight, provider, this));
    lines->addWidget(symbolLine(Symbol::dollarsignCircle, m_cost, this));
    column->addLayout(lines);
    // Shown or hidden by refresh(), depending on whether drafting again would replace items the
    // consultant has already decided.
    m_replaces
        = wrappedLabel(QStringLiteral("This replaces the current draft. Items you approved stay "
                                      "in your record; the draft's remaining and dismissed "
                                      "items are removed."),
            TextRole::footnote(), Tint::orange, this);
    m_replaces->setObjectName(QStringLiteral("draftConfirm.replaces"));
    column->addWidget(m_replaces);
    // sheetButtons returns both buttons; only the confirm button is kept, since refresh() must
    // enable and disable it.
    m_confirm = sheetButtons(*this, *column, QStringLiteral("Cancel"),
        QStringLiteral("draftConfirm.cancel"), QStringLiteral("Confirm and draft"),
        QStringLiteral("draftConfirm.confirm"))
                    .second;
    // A retry redrafts from the model's last scope, while a first draft passes the scope captured
    // when the sheet opened.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_confirmation.retry)
            m_model.draftAgain();
        else
            m_model.draftThisCall(m_confirmation.scope);
        accept();
    });
    // The sent-line count, cost and replace warning all depend on live sources and the AI policy,
    // so both signals trigger a recomputation while the sheet is open.
    connect(&m_model, &AppModel::stateChanged, this, &DraftConfirmView::refresh);
    connect(&m_model.ai(), &AnalysisController::changed, this, &DraftConfirmView::refresh);
    refresh();
}

void DraftConfirmView::refresh()
{
    const DraftScope& scope = m_confirmation.scope;
    // The preview is computed afresh from the current sources, policy and clock rather than
    // stored, so the figures shown always match what confirming would send now.
    const DraftPreview size = DraftRequest::preview(
        scope, m_model.derived().latestSources(), m_model.ai().policy(), m_model.wallClock().now());
    const auto lines = static_cast<std::size_t>(size.transcriptLines);
    setTextIfChanged(*m_sends, qtext(draftSendsLine(lines, size.includesProfile)));
    setTextIfChanged(*m_cost, qtext(draftCostLine(size.maxReservation)));
    m_replaces->setVisible(DraftRequest::replacesDecided(*m_model.state()));
    // Confirming needs both a known maximum reservation and at least one transcript line; for
    // example, a preview with 0 lines, or with no reservation figure, leaves the button disabled.
    m_confirm->setEnabled(size.maxReservation.has_value() && lines > 0);
}

// --- Edit sheet ---

DraftItemEditView::DraftItemEditView(AppModel& model, DraftItem item, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_item(std::move(item))
{
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("sheet.draftEdit"), 560, 30, 16);
    auto* title
        = new TintedLabel(qtext(draftEditTitle(m_item)), TextRole::blockTitle(), Tint::ink, this);
    title->setObjectName(QStringLiteral("draftEdit.title"));
    title->setWrapping(true);
    column->addWidget(title);
    column->addWidget(textLabel(qtext(draftEditExplanation(m_item)), TextRole::control(),
        secondaryStyleRole, WordWrap::on, this));
    m_text = new TextEditor(this);
    m_text->setObjectName(QStringLiteral("draftEdit.text"));
    m_text->setFont(TextRole::text());
    m_text->setFixedHeight(140);
    m_text->setPlainText(qtext(m_item.text));
    column->addWidget(m_text);
    // Stays hidden until a save is refused; save() hides it again before each new attempt.
    m_problem = wrappedLabel({}, TextRole::footnote(), Tint::orange, this);
    m_problem->setObjectName(QStringLiteral("draftEdit.problem"));
    m_problem->hide();
    column->addWidget(m_problem);
    m_save
        = sheetButtons(*this, *column, QStringLiteral("Cancel"), QStringLiteral("draftEdit.cancel"),
            QStringLiteral("Save to record"), QStringLiteral("draftEdit.save"))
              .second;
    connect(m_save, &QPushButton::clicked, this, &DraftItemEditView::save);
    // Every keystroke re-runs draftEditAllowed, so the save button tracks whether the current text
    // may be saved.
    connect(m_text, &QPlainTextEdit::textChanged, this, &DraftItemEditView::refresh);
    refresh();
}

void DraftItemEditView::refresh()
{
    // While a save is in flight the button reads "Saving…" and is disabled, whatever the text is.
    m_save->setText(m_saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save to record"));
    m_save->setEnabled(!m_saving && draftEditAllowed(m_text->toPlainText().toStdString()));
}

void DraftItemEditView::save()
{
    const std::string text = m_text->toPlainText().toStdString();
    // Guards against a second click while saving and against text the rules would refuse, since
    // the button state may lag the last edit.
    if (m_saving || !draftEditAllowed(text))
        return;
    m_saving = true;
    m_problem->hide();
    refresh();
    // The lambda captures nothing and takes its data as parameters, so the ID and text are stored
    // in the coroutine frame and outlive the temporary lambda; the QPointer lets the body see
    // whether the sheet was destroyed.
    launch([](QPointer<DraftItemEditView> sheet, AppModel* model, std::string itemID,
               std::string written) -> QCoro::Task<> {
        auto applying = model->applyDraftItem(std::move(itemID), std::move(written));
        const std::optional<std::string> problem = co_await applying;
        // The sheet may be closed or deleted while the apply call is awaited; in that case there
        // is nothing left to update.
        if (!sheet)
            co_return;
        sheet->m_saving = false;
        sheet->refresh();
        // An empty result means the edit was applied, so the sheet closes; otherwise it stays open
        // with the problem shown and the text kept.
        if (!problem) {
            sheet->accept();
            co_return;
        }
        sheet->m_problem->setText(qtext(*problem));
        sheet->m_problem->show();
    }(this, &m_model, m_item.id, text));
}

// --- Item row ---

DraftItemRow::DraftItemRow(RecordDraftSection& section, AppModel& model, DraftItem item,
    std::optional<std::string> replaces, QWidget* parent)
    : QWidget(parent)
    , m_section(section)
    , m_model(model)
    , m_item(std::move(item))
{
    // The item ID in the object name gives each row a distinct, findable name.
    setObjectName(QStringLiteral("draftItem.%1").arg(qtext(m_item.id)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(Spacing::related);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("draftItem.header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(Spacing::related);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Spacing::tight);
    auto* title = new TintedLabel(
        qtext(draftItemTitle(m_item)), TextRole::caption(QFont::DemiBold), Tint::secondary, header);
    title->setObjectName(QStringLiteral("draftItem.title"));
    texts->addWidget(title);
    // Plain text format keeps the item's wording from being read as rich text, and selection lets
    // the consultant copy it.
    auto* text = new QLabel(qtext(m_item.text), header);
    text->setObjectName(QStringLiteral("draftItem.text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setFont(TextRole::text());
    texts->addWidget(text);
    // The wording this item would overwrite is shown only while the item is pending; once decided
    // there is nothing left to replace.
    if (replaces && m_item.status == DraftItemStatus::pending) {
        auto* replaced = new TintedLabel(
            qtext(replacedWordingLine(*replaces)), TextRole::caption(), Tint::orange, header);
        replaced->setObjectName(QStringLiteral("draftItem.replaces"));
        replaced->setWrapping(true);
        replaced->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(replaced);
    }
    if (m_item.nextStep) {
        auto* details = new TintedLabel(
            qtext(nextStepDetails(*m_item.nextStep)), TextRole::caption(), Tint::secondary, header);
        details->setObjectName(QStringLiteral("draftItem.details"));
        texts->addWidget(details);
    }
    headerRow->addLayout(texts, 1);
    headerRow->addSpacing(Spacing::stack);
    // Approved rows get a green mark and a link to the full record instead of decision buttons.
    if (m_item.status == DraftItemStatus::approved) {
        auto* approved = new QVBoxLayout;
        approved->setSpacing(Spacing::tight);
        auto* mark = new QWidget(header);
        mark->setObjectName(QStringLiteral("draftItem.approved"));
        auto* markRow = new QHBoxLayout(mark);
        markRow->setContentsMargins(0, 0, 0, 0);
        markRow->setSpacing(Spacing::tight);
        auto* check = new SymbolMark(Symbol::checkmarkCircleFill, 12, Tint::green, mark);
        check->setObjectName(QStringLiteral("draftItem.approvedSymbol"));
        markRow->addWidget(check, 0, Qt::AlignVCenter);
        auto* label
            = new TintedLabel(QStringLiteral("Approved"), TextRole::footnote(), Tint::green, mark);
        label->setObjectName(QStringLiteral("draftItem.approvedText"));
        markRow->addWidget(label);
        approved->addWidget(mark, 0, Qt::AlignTrailing);
        auto* open = actionButton(QStringLiteral("Open full record"), ButtonKind::plain,
            QStringLiteral("draftItem.openRecord"), header);
        open->setFont(TextRole::caption());
        tint(*open, Tint::blue);
        approved->addWidget(open, 0, Qt::AlignTrailing);
        headerRow->addLayout(approved);
        connect(
            open, &QPushButton::clicked, this, [this] { m_model.setPage(WorkspacePage::record); });
    }
    // The whole header carries a tooltip naming the sources the item rests on, prefixed "Based on:
    // ".
    setPlainToolTip(*header, qtext(quotedHelp(m_item.refs, "Based on: ")));
    column->addWidget(header);

    // The warning row is added only when at least one pill applies; downgraded counts only when
    // explicitly true, and an unset value counts as false.
    if (m_item.convertedFrom || m_item.downgraded.value_or(false)) {
        auto* warnings = new QHBoxLayout;
        warnings->setSpacing(Spacing::related);
        if (m_item.convertedFrom) {
            auto* pill
                = new StatusPill(QStringLiteral("To confirm with the lead"), Tint::orange, this);
            pill->setObjectName(QStringLiteral("draftItem.converted"));
            warnings->addWidget(pill);
        }
        if (m_item.downgraded.value_or(false)) {
            auto* pill = new StatusPill(
                QStringLiteral("Proposed \u2014 the lead didn't confirm it"), Tint::orange, this);
            pill->setObjectName(QStringLiteral("draftItem.downgraded"));
            warnings->addWidget(pill);
        }
        warnings->addStretch();
        column->addLayout(warnings);
    }

    // Rows without references get no Quote disclosure at all, rather than an empty one.
    if (!m_item.refs.empty()) {
        auto* quotes = new Disclosure(QStringLiteral("Quote"), this);
        quotes->setObjectName(QStringLiteral("draftItem.quotes"));
        auto* list = new QWidget;
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 6, 0, 0);
        lines->setSpacing(Spacing::labelToField);
        const LatestSourceIndex& latest = m_model.derived().latestSourceIndex();
        // Each cited reference is looked up in the latest-source index, and the lookup result is
        // passed with the citation to draftQuoteOrigin.
        for (const SourceRef& cited : m_item.refs) {
            auto* line = new TintedLabel(qtext(draftQuoteOrigin(latest.find(cited.id), cited)),
                TextRole::footnote(), Tint::secondary, list);
            line->setObjectName(QStringLiteral("draftItem.quote"));
            line->setWrapping(true);
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            setPlainToolTip(*line, qtext(citationHelp(cited)));
            lines->addWidget(line);
        }
        quotes->setContent(list);
        column->addWidget(quotes);
    }

    // Only pending items get approve, edit and dismiss buttons and a problem label; these members
    // are assigned only here.
    if (m_item.status == DraftItemStatus::pending) {
        auto* decisions = new QHBoxLayout;
        decisions->setSpacing(Spacing::heading);
        m_approve
            = actionButton({}, ButtonKind::secondary, QStringLiteral("draftItem.approve"), this);
        m_edit = actionButton(QStringLiteral("Edit\u2026"), ButtonKind::plain,
            QStringLiteral("draftItem.edit"), this);
        m_edit->setFont(TextRole::footnote());
        tint(*m_edit, Tint::blue);
        m_dismiss = actionButton(QStringLiteral("Dismiss"), ButtonKind::plain,
            QStringLiteral("draftItem.dismiss"), this);
        m_dismiss->setFont(TextRole::footnote());
        tint(*m_dismiss, Tint::secondary);
        decisions->addWidget(m_approve);
        decisions->addWidget(m_edit);
        decisions->addStretch();
        decisions->addWidget(m_dismiss);
        column->addLayout(decisions);
        m_problem = wrappedLabel({}, TextRole::footnote(), Tint::orange, this);
        m_problem->setObjectName(QStringLiteral("draftItem.problem"));
        m_problem->hide();
        column->addWidget(m_problem);
        connect(m_approve, &QPushButton::clicked, this, &DraftItemRow::approve);
        connect(m_dismiss, &QPushButton::clicked, this, &DraftItemRow::dismiss);
        connect(m_edit, &QPushButton::clicked, this, [this] { m_section.edit(m_item); });
        // Sets the initial label and enabled state of the new buttons.
        refresh();
    }
}

void DraftItemRow::refresh()
{
    // Rows built for decided items have no buttons, so there is nothing to update.
    if (m_approve == nullptr)
        return;
    m_approve->setText(m_sending ? QStringLiteral("Approving\u2026") : QStringLiteral("Approve"));
    for (QPushButton* button : { m_approve, m_edit, m_dismiss })
        button->setEnabled(!m_sending);
}

void DraftItemRow::approve()
{
    // A second request from the same row is ignored until the first one finishes.
    if (m_sending)
        return;
    m_sending = true;
    m_problem->hide();
    // Recorded before the request starts, so a rebuild that happens while it is pending knows
    // which row the decision came from.
    m_section.moveFocusOnFrom(m_item.id);
    refresh();
    launch([](QPointer<DraftItemRow> row, AppModel* model, std::string itemID) -> QCoro::Task<> {
        // Passing no text approves the item with its drafted wording, unlike the edit sheet, which
        // passes the edited text.
        auto applying = model->applyDraftItem(std::move(itemID), std::nullopt);
        const std::optional<std::string> problem = co_await applying;
        // A successful approval usually changes the draft, and the rebuild deletes this row; the
        // QPointer is then null and the coroutine stops.
        if (!row)
            co_return;
        row->m_sending = false;
        row->refresh();
        // The problem label is hidden on success and shown with the reason on refusal.
        row->m_problem->setVisible(problem.has_value());
        if (problem) {
            row->m_problem->setText(qtext(*problem));
            // A refused approval keeps the row, and the focus comes back to it.
            row->m_section.takeFocusBack(row->m_item.id, *row->m_approve);
        }
    }(this, &m_model, m_item.id));
}

void DraftItemRow::dismiss()
{
    if (m_sending)
        return;
    m_sending = true;
    m_section.moveFocusOnFrom(m_item.id);
    refresh();
    launch([](QPointer<DraftItemRow> row, AppModel* model, std::string itemID) -> QCoro::Task<> {
        // Dismissing has no result to report, so the row only waits for the send to finish.
        auto sending = model->send(commands::DismissDraftItem { std::move(itemID) });
        co_await sending;
        if (!row)
            co_return;
        row->m_sending = false;
        row->refresh();
        // If a rebuild already used the recorded item for focus, takeFocusBack finds no match and
        // does nothing.
        row->m_section.takeFocusBack(row->m_item.id, *row->m_dismiss);
    }(this, &m_model, m_item.id));
}

// --- Section ---

RecordDraftSection::RecordDraftSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.recordDraft"));
    Surface* surface = sectionCard(*this, 16);
    QVBoxLayout* column = surface->contentLayout();
    column->addWidget(new TintedLabel(
        QStringLiteral("Draft for your record"), TextRole::cardTitle(), Tint::ink, surface));
    column->addWidget(
        wrappedLabel(QStringLiteral("AI uses this call\u2019s transcript and notes to "
                                    "suggest record entries. Approve each entry to add "
                                    "it. Open a quote to see its source."),
            TextRole::footnote(), Tint::secondary, surface));

    m_statusRow = new QWidget(surface);
    m_statusRow->setObjectName(QStringLiteral("draft.statusRow"));
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(Spacing::related);
    m_progress = new QProgressBar(m_statusRow);
    // A range of 0 to 0 makes the bar an indeterminate busy indicator rather than a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 6);
    statusLayout->addWidget(m_progress);
    m_status = wrappedLabel({}, TextRole::footnote(), Tint::secondary, m_statusRow);
    m_status->setObjectName(QStringLiteral("draft.status"));
    statusLayout->addWidget(m_status, 1);
    column->addWidget(m_statusRow);

    m_retry = actionButton({}, ButtonKind::secondary, QStringLiteral("draft.retry"), surface);
    column->addWidget(m_retry, 0, Qt::AlignLeading);
    m_manual = actionButton(QStringLiteral("Draft this call\u2026"), ButtonKind::plain,
        QStringLiteral("draft.manual"), surface);
    m_manual->setFont(TextRole::footnote());
    tint(*m_manual, Tint::blue);
    column->addWidget(m_manual, 0, Qt::AlignLeading);

    m_leadBlock = new QWidget(surface);
    auto* lead = new QVBoxLayout(m_leadBlock);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setSpacing(Spacing::related);
    m_approveAll
        = actionButton({}, ButtonKind::primary, QStringLiteral("draft.approveAll"), m_leadBlock);
    lead->addWidget(m_approveAll, 0, Qt::AlignLeading);
    m_leadNote = wrappedLabel({}, TextRole::caption(), Tint::secondary, m_leadBlock);
    m_leadNote->setObjectName(QStringLiteral("draft.approveAllNote"));
    lead->addWidget(m_leadNote);
    column->addWidget(m_leadBlock);
    m_approveErrorLabel = wrappedLabel({}, TextRole::footnote(), Tint::orange, surface);
    m_approveErrorLabel->setObjectName(QStringLiteral("draft.approveError"));
    column->addWidget(m_approveErrorLabel);
    m_groups = new QVBoxLayout;
    m_groups->setSpacing(Spacing::cardRows);
    column->addLayout(m_groups);
    m_empty = wrappedLabel({}, TextRole::control(), Tint::secondary, surface);
    m_empty->setObjectName(QStringLiteral("draft.empty"));
    column->addWidget(m_empty);
    m_dismissed = new TintedLabel({}, TextRole::caption(), Tint::subtle, surface);
    m_dismissed->setObjectName(QStringLiteral("draft.dismissed"));
    column->addWidget(m_dismissed);

    // The current list of lead items is copied at click time, so later refreshes while approving
    // do not change which items are applied.
    connect(m_approveAll, &QPushButton::clicked, this, [this] { approveAll(m_fromTheLead); });
    connect(m_retry, &QPushButton::clicked, this, &RecordDraftSection::offerPressed);
    connect(m_manual, &QPushButton::clicked, this, &RecordDraftSection::offerPressed);
    // Each of these signals can change the status line, the offered action or the draft, so all
    // lead to the same full refresh.
    for (const auto signal : { &AppModel::stateChanged, &AppModel::readyChanged,
             &AppModel::cloudStartingChanged, &AppModel::selectedProviderChanged })
        connect(&m_model, signal, this, &RecordDraftSection::refresh);
    connect(&m_model.drafts(), &DraftController::changed, this, &RecordDraftSection::refresh);
    connect(&m_model.ai(), &AnalysisController::changed, this, &RecordDraftSection::refresh);
    connect(&m_model.live(), &LiveCallController::changed, this, &RecordDraftSection::refresh);
    connect(
        &m_model.evaluation(), &EvaluationController::changed, this, &RecordDraftSection::refresh);
    refresh();
}

void RecordDraftSection::refresh()
{
    const OpportunityState& state = *m_model.state();
    const DraftController& drafts = m_model.drafts();
    const std::optional<DraftScope> lastScope = drafts.lastScope();
    const std::optional<std::string> status = drafts.status();
    // The status line belongs to the last drafting attempt and is shown only if that attempt was
    // for the opportunity now open and there is a status to show.
    const bool showsStatus = lastScope && lastScope->opportunityID == state.id && status;
    m_statusRow->setVisible(showsStatus);
    const std::optional<RecordDraft>& draft = m_model.derived().currentRecordDraft();
    if (showsStatus) {
        m_progress->setVisible(drafts.busy());
        // The count of a stored draft follows the consultant's decisions.
        const std::optional<std::int64_t> leftOut = drafts.readyLeftOut();
        // Once a draft is ready, the status counts from the stored draft only if it is the same
        // session as the last attempt; otherwise the controller's own status text is shown as is.
        const bool counts = leftOut && draft && draft->sessionID == lastScope->sessionID;
        m_status->setText(
            counts ? qtext(draftReviewText(pendingCount(*draft), *leftOut)) : qtext(*status));
        // Orange marks a failed attempt; any other status uses the secondary tint.
        m_status->setTint(drafts.failed() ? Tint::orange : Tint::secondary);
    }

    // At most one of the two buttons shows, depending on whether the model offers a retry or a
    // manual draft.
    const DraftOffer offer = m_model.draftOffer();
    m_retry->setVisible(offer == DraftOffer::retry);
    m_manual->setVisible(offer == DraftOffer::manual);
    // The retry button names the provider of the last attempt, falling back to the currently
    // chosen provider when there was none.
    setTextIfChanged(*m_retry,
        QStringLiteral("Draft again with %1")
            .arg(qtext(displayName(lastScope ? lastScope->provider : m_model.provider()))));

    std::vector<std::optional<std::string>> replaced = replacedWordings(draft);
    // Rebuilding deletes every row, losing focus and any row's in-flight state, so it happens only
    // on the first refresh or when the draft or the replaced wordings differ from what is shown.
    if (!m_shownDraft || *m_shownDraft != draft || m_shownReplaced != replaced) {
        m_shownDraft = draft;
        m_shownReplaced = std::move(replaced);
        rebuildItems(draft);
    }
    const std::vector<DraftItem> none;
    const std::vector<DraftItem>& items = draft ? draft->items : none;
    const auto visible = static_cast<std::size_t>(std::count_if(items.begin(), items.end(),
        [](const DraftItem& item) { return item.status != DraftItemStatus::dismissed; }));
    const LatestSourceIndex& latest = m_model.derived().latestSourceIndex();
    m_fromTheLead.clear();
    bool heldBack = false;
    // m_shownReplaced was built from this same draft, one entry per item, so index i refers to the
    // same item in both vectors.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!draftItemIsFromTheLead(items[i], latest))
            continue;
        // An item that would overwrite the consultant's own wording waits for their decision.
        if (m_shownReplaced[i])
            heldBack = true;
        else
            m_fromTheLead.push_back(items[i].id);
    }
    // With only held-back items from the lead the button goes, and the note says why.
    setTextIfChanged(*m_leadNote,
        m_fromTheLead.empty()
            ? QStringLiteral("Items from the lead that would replace your own wording are not "
                             "approved all at once. Check each one and approve it if the lead's "
                             "words should stand.")
            : QStringLiteral("Approves only items whose every quote is from a line labeled Them. "
                             "Proposed steps, questions and anything resting on your own lines "
                             "stay for you to check.%1")
                  .arg(heldBack
                          ? QStringLiteral(" Items that would replace your own wording stay too.")
                          : QString()));
    // The block is hidden when nothing is left to review; otherwise it shows if there is something
    // to approve or a held-back item to explain.
    m_leadBlock->setVisible(visible > 0 && (!m_fromTheLead.empty() || heldBack));
    m_approveAll->setVisible(!m_fromTheLead.empty());
    setTextIfChanged(*m_approveAll,
        m_approving ? QStringLiteral("Approving\u2026")
                    : QStringLiteral("Approve all from the lead (%1)").arg(m_fromTheLead.size()));
    m_approveAll->setEnabled(!m_approving);
    // A failed approve-all keeps its message until the next approve-all clears it, but it is
    // hidden once no items remain visible.
    m_approveErrorLabel->setVisible(visible > 0 && m_approveError.has_value());
    if (m_approveError)
        m_approveErrorLabel->setText(qtext(*m_approveError));
    m_empty->setVisible(visible == 0);
    // With no draft at all the empty text explains what will appear; with a fully decided draft it
    // says nothing is left.
    m_empty->setText(draft ? QStringLiteral("Nothing left to review in this draft.")
                           : QStringLiteral("After a coached call, Norvail drafts people, next "
                                            "steps and success criteria here for you to approve."));
    // Items minus non-dismissed items gives the dismissed count; for example 5 items with 3
    // visible shows "2 dismissed".
    const std::size_t dismissed = items.size() - visible;
    m_dismissed->setVisible(dismissed > 0);
    m_dismissed->setText(QStringLiteral("%1 dismissed").arg(dismissed));
}

// Returns one entry per draft item, in item order, or an empty vector with no draft; only pending
// items are checked for the consultant's own wording they would replace.
std::vector<std::optional<std::string>> RecordDraftSection::replacedWordings(
    const std::optional<RecordDraft>& draft) const
{
    std::vector<std::optional<std::string>> replaced;
    if (!draft)
        return replaced;
    const OpportunityState& state = *m_model.state();
    replaced.reserve(draft->items.size());
    for (const DraftItem& item : draft->items)
        replaced.push_back(item.status == DraftItemStatus::pending
                ? draftItemReplacesOwnWords(state, item)
                : std::nullopt);
    return replaced;
}

// Only the most recent decision is remembered; a second decision replaces the first.
void RecordDraftSection::moveFocusOnFrom(const std::string& itemID)
{
    m_focusFrom = itemID;
}

// Focus is handed back only if no rebuild has used the recorded item since; the record is cleared
// so it is used at most once.
void RecordDraftSection::takeFocusBack(const std::string& itemID, QWidget& control)
{
    if (m_focusFrom != itemID)
        return;
    m_focusFrom.reset();
    control.setFocus(Qt::OtherFocusReason);
}

void RecordDraftSection::rebuildItems(const std::optional<RecordDraft>& draft)
{
    // Every group block is deleted and rebuilt from scratch, so rows never carry state across
    // drafts.
    deleteLayoutItems(*m_groups);
    std::vector<DraftItemRow*> rows = buildRows(draft);
    // Rows made now would come last in the window's Tab order, after the page's later cards.
    orderFocusLikeLayout(*this);
    // The previous display order is kept for the focus search below before being replaced with the
    // new rows' order.
    std::vector<std::string> shownBefore = std::exchange(m_rowOrder, {});
    for (const DraftItemRow* row : rows)
        m_rowOrder.push_back(row->item().id);
    // After a decision the focus goes on to the next item still waiting, in the order the rows
    // were shown, or else back up to the one before; not wherever Qt sent it when the decided
    // row's buttons went.
    const std::optional<std::string> from = std::exchange(m_focusFrom, std::nullopt);
    if (!from)
        return;
    // For example, with rows shown as a, b, c, d and a decision on c, the search order is c, d,
    // then b, a; an item not found gives an empty forward part and all rows in reverse.
    const auto decided = std::ranges::find(shownBefore, *from);
    std::vector<std::string> order(decided, shownBefore.end());
    // The reverse iterator built from the decided position starts at the element just before it,
    // so the decided item is not listed twice.
    order.insert(order.end(), std::make_reverse_iterator(decided), shownBefore.rend());
    std::vector<QPointer<QWidget>> candidates;
    for (const std::string& id : order) {
        const auto row = std::ranges::find(
            rows, id, [](const DraftItemRow* shown) { return shown->item().id; });
        // Only items that still have a row are candidates; a row without decision buttons
        // contributes a null pointer, which the later search skips.
        if (row != rows.end())
            candidates.emplace_back((*row)->approveButton());
    }
    // The rows are not shown until the layout runs.
    QTimer::singleShot(0, this, [candidates = std::move(candidates)] {
        // Candidates deleted before the timer fires become null pointers here, and
        // focusFirstReachable is given them as they are.
        std::vector<QWidget*> present;
        for (const QPointer<QWidget>& candidate : candidates)
            present.push_back(candidate.data());
        focusFirstReachable(present, Qt::OtherFocusReason);
    });
}

std::vector<DraftItemRow*> RecordDraftSection::buildRows(const std::optional<RecordDraft>& draft)
{
    std::vector<DraftItemRow*> built;
    if (!draft)
        return built;
    // Rows come out grouped in the order draftGroups returns, not in draft order, and this is the
    // order recorded for focus moves.
    for (const DraftGroup& group : draftGroups()) {
        QWidget* block = nullptr;
        QVBoxLayout* rows = nullptr;
        for (std::size_t i = 0; i < draft->items.size(); ++i) {
            const DraftItem& item = draft->items[i];
            if (item.status == DraftItemStatus::dismissed
                || std::find(group.fields.begin(), group.fields.end(), item.field)
                    == group.fields.end())
                continue;
            // A group's block and heading are created only when its first matching item is found,
            // so groups with no visible items add nothing.
            if (block == nullptr) {
                block = new QWidget(this);
                block->setObjectName(QStringLiteral("draft.group"));
                block->setProperty("groupTitle", qtext(group.title));
                rows = new QVBoxLayout(block);
                rows->setContentsMargins(0, 0, 0, 0);
                rows->setSpacing(Spacing::stack);
                rows->addWidget(new Hairline(Qt::Horizontal, block));
                rows->addWidget(new Eyebrow(qtext(group.title), block));
                m_groups->addWidget(block);
            }
            // The replaced wording is taken by the item's index in the draft, which matches
            // m_shownReplaced set by refresh() just before the rebuild.
            auto* row = new DraftItemRow(*this, m_model, item, m_shownReplaced[i], block);
            rows->addWidget(row);
            built.push_back(row);
        }
    }
    return built;
}

// Only one edit sheet is open at a time: a repeat request for the same item keeps the open sheet,
// and a different item closes it first.
void RecordDraftSection::edit(const DraftItem& item)
{
    if (m_editing) {
        if (m_editing->item().id == item.id)
            return;
        m_editing->reject();
    }
    // Parenting to the window rather than the section keeps the sheet alive even if the section's
    // rows are rebuilt, and open() shows it window-modal without blocking.
    auto* sheet = new DraftItemEditView(m_model, item, window());
    m_editing = sheet;
    sheet->open();
}

void RecordDraftSection::approveAll(std::vector<std::string> itemIDs)
{
    // While one batch runs, further presses are ignored; the button is also disabled by refresh().
    if (m_approving)
        return;
    m_approving = true;
    m_approveError.reset();
    refresh();
    launch([](QPointer<RecordDraftSection> section, AppModel* model,
               std::vector<std::string> list) -> QCoro::Task<> {
        std::optional<std::string> problem;
        // Items are applied one after another; the first refusal stops the loop, and items
        // approved before it stay approved.
        for (const std::string& itemID : list) {
            auto applying = model->applyDraftItem(itemID, std::nullopt);
            problem = co_await applying;
            if (problem)
                break;
        }
        // If the section is gone, the result is dropped; otherwise the problem, or none, is stored
        // for refresh() to show.
        if (!section)
            co_return;
        section->m_approving = false;
        section->m_approveError = problem;
        section->refresh();
    }(this, &m_model, std::move(itemIDs)));
}

void RecordDraftSection::offerPressed()
{
    // A retry that would replace items already decided goes through the confirmation sheet;
    // otherwise it redrafts at once with no sheet.
    const DraftOffer offer = m_model.draftOffer();
    if (offer == DraftOffer::retry) {
        const std::optional<DraftScope> last = m_model.drafts().lastScope();
        if (DraftRequest::replacesDecided(*m_model.state()) && last) {
            confirm(DraftConfirmation { *last, true });
            return;
        }
        m_model.draftAgain();
        return;
    }
    if (offer == DraftOffer::manual) {
        // A manual draft always asks for confirmation, and does nothing if the model has no scope
        // to draft.
        if (const std::optional<DraftScope> scope = m_model.manualDraftScope())
            confirm(DraftConfirmation { *scope, false });
    }
}

void RecordDraftSection::confirm(DraftConfirmation confirmation)
{
    // As with edit sheets, a matching confirmation keeps the open sheet, and a different one
    // closes it before the new one opens.
    if (m_confirming) {
        if (m_confirming->confirmation().id() == confirmation.id())
            return;
        m_confirming->reject();
    }
    auto* sheet = new DraftConfirmView(m_model, std::move(confirmation), window());
    m_confirming = sheet;
    sheet->open();
}

} // namespace norvail

#include "moc_record_draft_section.cpp"
