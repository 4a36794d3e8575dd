/*
 * Builds the Quotes to confirm card and its conflict sheet. QuotesToConfirmSection lists the
 * model's current proposals as ProposalRow widgets, offers bulk confirmation of lead quotes or
 * ticked rows, and lists confirmed claims below. Each stateChanged runs refresh, which diffs the
 * queue against the rows already shown and rebuilds only what changed. Rows send their own
 * confirm, reject or reclassify commands, and contested proposals open a ConflictResolutionView
 * instead. Row and group commands run as coroutines keyed through the section's beginAction and
 * endAction, and the section owns the ticked selection, pushing it back to rows through
 * ProposalRow::setTicked.
 */
#include "app/screens/after_call/quotes_section.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/disclosure.h"
#include "app/design/eyebrow.h"
#include "app/design/focus_order.h"
#include "app/design/hairline.h"
#include "app/design/labeled_field.h"
#include "app/design/layout_items.h"
#include "app/design/menu_button.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/model/coaching_commands.h"
#include "app/screens/after_call/section_widgets.h"
#include "app/screens/coach/plain_text.h"
#include "core/presentation/after_call_rules.h"
#include "core/record/display_labels.h"
#include "core/text/text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

namespace norvail {

namespace {

// Builds the in-flight key for one action on one proposal, for example id p7 with action confirm
// gives p7:confirm, so each proposal and action pair has its own key for beginAction.
QString contestKey(const Proposal& proposal, const char* action)
{
    return QString::fromStdString(proposal.id) + QLatin1Char(':') + QLatin1String(action);
}

} // namespace

// --- Conflict sheet ---

ConflictResolutionView::ConflictResolutionView(AppModel& model, Proposal proposal, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_proposal(std::move(proposal))
{
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("sheet.conflict"), 650, 30, 18);
    column->addWidget(new TintedLabel(QStringLiteral("Clarify the conflicting accounts."),
        TextRole::blockTitle(), Tint::ink, this));

    // The stored lists, not the current record: a superseded claim can still be the earlier
    // account.
    const OpportunityState& state = *m_model.state();
    // Accepted claims are searched first, so an id present in both lists shows the accepted claim;
    // within each list the first match wins.
    const Claim* earlier = nullptr;
    if (m_proposal.targetClaimID) {
        for (const Claim& claim : state.accepted)
            if (earlier == nullptr && claim.id == *m_proposal.targetClaimID)
                earlier = &claim;
        for (const Proposal& stored : state.proposals)
            if (earlier == nullptr && stored.claim.id == *m_proposal.targetClaimID)
                earlier = &stored.claim;
    }
    // Without a match only the new account is shown.
    if (earlier != nullptr) {
        auto* line = selectableLabel(
            QStringLiteral("Earlier account: \u201c%1\u201d").arg(qtext(earlier->text)),
            TextRole::text(), this);
        line->setObjectName(QStringLiteral("conflict.earlier"));
        column->addWidget(line);
    }
    auto* newLine = selectableLabel(
        QStringLiteral("New account: \u201c%1\u201d").arg(qtext(m_proposal.claim.text)),
        TextRole::text(), this);
    newLine->setObjectName(QStringLiteral("conflict.new"));
    column->addWidget(newLine);

    column->addWidget(new TintedLabel(
        QStringLiteral("Reviewed interpretation"), TextRole::control(), Tint::ink, this));
    auto* group = new QButtonGroup(this);
    m_preferNew
        = new QRadioButton(QStringLiteral("Prepare a replacement from the new account"), this);
    m_preferNew->setObjectName(QStringLiteral("conflict.preferNew"));
    // Preparing a replacement is the default; the choice is sent as the command's preferNew flag.
    m_preferNew->setChecked(true);
    auto* keepOriginal
        = new QRadioButton(QStringLiteral("The original remains applicable in this scope"), this);
    keepOriginal->setObjectName(QStringLiteral("conflict.keepOriginal"));
    group->addButton(m_preferNew);
    group->addButton(keepOriginal);
    column->addWidget(m_preferNew);
    column->addWidget(keepOriginal);

    auto* reason = new GrowingTextEdit(2, 5, this);
    reason->setObjectName(QStringLiteral("conflict.reason"));
    reason->setPlaceholderText(
        QStringLiteral("Why? Note the clarified scope, period or customer correction."));
    m_reason = reason;
    column->addWidget(m_reason);
    column->addWidget(
        wrappedLabel(QStringLiteral("Preparing a replacement still requires accepting its "
                                    "exact revision afterward. Clarifying later leaves "
                                    "the conflict visible and stage support under "
                                    "review."),
            TextRole::footnote(), Tint::secondary, this));

    // Only the confirming button, the pair's .second, gets a handler here.
    m_save = sheetButtons(*this, *column, QStringLiteral("Clarify later"),
        QStringLiteral("conflict.later"), QStringLiteral("Save reviewed interpretation"),
        QStringLiteral("conflict.save"))
                 .second;
    connect(m_save, &QPushButton::clicked, this, &ConflictResolutionView::save);
    // Each edit re-runs refresh, so Save is enabled only while the reason holds non-blank text.
    connect(m_reason, &QPlainTextEdit::textChanged, this, &ConflictResolutionView::refresh);
    refresh();
}

void ConflictResolutionView::refresh()
{
    m_save->setEnabled(!isBlank(m_reason->toPlainText().toStdString()));
}

void ConflictResolutionView::save()
{
    // The blank check is repeated here, and m_saving stops a second command while the first is
    // pending.
    if (m_saving || isBlank(m_reason->toPlainText().toStdString()))
        return;
    m_saving = true;
    // The command is built from the id, revision, choice and reason at the moment of the click and
    // passed by value; the sheet is held by QPointer, so one closed meanwhile is left alone.
    launch([](QPointer<ConflictResolutionView> sheet, AppModel* model,
               commands::ResolveConflict command) -> QCoro::Task<> {
        auto resolving = CoachingCommands::resolveConflict(*model, std::move(command));
        const bool applied = co_await resolving;
        if (!sheet)
            co_return;
        sheet->m_saving = false;
        // An unapplied command leaves the sheet open for another try.
        if (applied)
            sheet->accept();
    }(this, &m_model,
                                                      commands::ResolveConflict { m_proposal.id,
                                                          m_proposal.revision,
                                                          m_preferNew->isChecked(),
                                                          m_reason->toPlainText().toStdString() }));
}

// --- Proposal row ---

ProposalRow::ProposalRow(QuotesToConfirmSection& section, AppModel& model, Proposal proposal,
    std::vector<std::string> origins, QWidget* parent)
    : QWidget(parent)
    , m_section(section)
    , m_model(model)
    , m_proposal(std::move(proposal))
    , m_origins(std::move(origins))
{
    // The object name carries the proposal id; rebuildRows clears the name of a row it removes, so
    // only the live row answers to it.
    setObjectName(QStringLiteral("proposal.%1").arg(qtext(m_proposal.id)));
    // Contested proposals can't be ticked, confirmed or rejected from the row; they go through the
    // conflict sheet instead.
    const bool contest = m_proposal.operation == ProposalOperation::contest;
    const QString title = qtext(displayTitle(m_proposal.claim.checkpoint));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::stack);
    column->addWidget(new Hairline(Qt::Horizontal, this));

    auto* header = new QHBoxLayout;
    m_tick = new QCheckBox(this);
    m_tick->setObjectName(QStringLiteral("proposal.select"));
    m_tick->setEnabled(!contest);
    header->addWidget(m_tick);
    header->addWidget(new Eyebrow(title, this));
    header->addStretch();
    header->addWidget(new StatusPill(QStringLiteral("To confirm"), Tint::orange, this));
    column->addLayout(header);

    auto* text = selectableLabel(qtext(m_proposal.claim.text), TextRole::large(), this);
    text->setObjectName(QStringLiteral("proposal.text"));
    column->addWidget(text);

    // Only as many origin lines are shown as both refs and origins hold; rebuildRows builds
    // origins with one entry per ref.
    for (std::size_t i = 0; i < m_proposal.claim.refs.size() && i < m_origins.size(); ++i) {
        auto* origin
            = new TintedLabel(qtext(m_origins[i]), TextRole::caption(), Tint::secondary, this);
        origin->setObjectName(QStringLiteral("proposal.origin"));
        origin->setWrapping(true);
        origin->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setPlainToolTip(*origin, qtext(citationHelp(m_proposal.claim.refs[i])));
        column->addWidget(origin);
    }

    auto* actions = new QHBoxLayout;
    // The menu offers the choices for this checkpoint; picking one sends ReviseProposal with the
    // current revision and that choice's attribution and sufficient flag.
    auto* classify = new MenuButton(qtext(classificationLabel(m_proposal.claim)), this);
    classify->setObjectName(QStringLiteral("proposal.classify"));
    classify->setFont(TextRole::caption());
    auto* menu = new QMenu(classify);
    for (const ClassificationChoice& choice : classificationChoices(m_proposal.claim.checkpoint)) {
        QAction* item = menu->addAction(qtext(choice.title));
        connect(item, &QAction::triggered, this, [this, choice] {
            decide("classify",
                commands::ReviseProposal {
                    m_proposal.id, m_proposal.revision, choice.attribution, choice.sufficient });
        });
    }
    classify->setMenu(menu);
    actions->addWidget(classify);
    actions->addStretch();
    auto* reject = actionButton(
        QStringLiteral("Not right"), ButtonKind::plain, QStringLiteral("proposal.reject"), this);
    reject->setFont(TextRole::footnote());
    tint(*reject, Tint::secondary);
    reject->setEnabled(!contest);
    auto* confirm = actionButton(
        QStringLiteral("Confirm"), ButtonKind::secondary, QStringLiteral("proposal.confirm"), this);
    m_confirm = confirm;
    confirm->setEnabled(!contest);
    actions->addWidget(reject);
    actions->addWidget(confirm);
    column->addLayout(actions);

    if (contest) {
        auto* note
            = wrappedLabel(QStringLiteral("Conflicting accounts are never confirmed in a group."),
                TextRole::footnote(), Tint::orange, this);
        note->setObjectName(QStringLiteral("proposal.conflictNote"));
        column->addWidget(note);
        auto* resolve = actionButton(QStringLiteral("Resolve conflict\u2026"),
            ButtonKind::secondary, QStringLiteral("proposal.resolve"), this);
        column->addWidget(resolve, 0, Qt::AlignLeading);
        connect(resolve, &QPushButton::clicked, this, [this] { m_section.resolve(m_proposal); });
    }

    // The tick reports to the section, which owns the selection; setTicked below pushes the
    // section's state back without emitting again.
    connect(m_tick, &QCheckBox::toggled, this,
        [this](bool ticked) { m_section.setTicked(m_proposal, ticked); });
    // Accept carries the revision this row was built from.
    connect(confirm, &QPushButton::clicked, this, [this] {
        decide("confirm", commands::Accept { m_proposal.id, m_proposal.revision });
    });
    connect(reject, &QPushButton::clicked, this,
        [this] { decide("reject", commands::Reject { m_proposal.id }); });
}

void ProposalRow::setTicked(bool ticked)
{
    // Returns early when the box already shows that state. The QSignalBlocker keeps toggled from
    // calling the section's setTicked, which would edit the selection and refresh again while
    // refresh is itself the caller.
    if (m_tick->isChecked() == ticked)
        return;
    const QSignalBlocker blocker(m_tick);
    m_tick->setChecked(ticked);
}

void ProposalRow::takeFocus()
{
    // Confirm is listed first, ahead of each focusable control in layout order, as the candidates
    // handed to focusFirstReachable.
    std::vector<QWidget*> candidates { m_confirm };
    for (QWidget* control : focusablesInLayoutOrder(*this))
        candidates.push_back(control);
    focusFirstReachable(candidates, Qt::OtherFocusReason);
}

template <typename Command> void ProposalRow::decide(const char* action, Command command)
{
    const std::string key = contestKey(m_proposal, action).toStdString();
    // Nothing is sent when beginAction refuses the key.
    if (!m_section.beginAction(key))
        return;
    // The coroutine holds the section, not the row: the decision can take this proposal out of the
    // queue, and rebuildRows then deletes this row while the command is still awaited. endAction
    // runs after any outcome, as long as the section exists.
    launch([](QPointer<QuotesToConfirmSection> section, AppModel* model, Command sent,
               std::string actionKey) -> QCoro::Task<> {
        auto deciding = CoachingCommands::decideProposal(*model, std::move(sent));
        co_await deciding;
        if (section)
            section->endAction(actionKey);
    }(&m_section, &m_model, std::move(command), key));
}

// --- Section ---

QuotesToConfirmSection::QuotesToConfirmSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.quotes"));
    auto* surface = CardWidgets::cardIn(this);
    QVBoxLayout* column = surface->contentLayout();
    column->setSpacing(Spacing::group);

    const QFont titleFont = TextRole::cardTitle();
    // The header is the disclosure toggle; the title and both pills sit inside it and ignore mouse
    // events, so a click anywhere on the header reaches the button.
    m_header = new DisclosureButton(
        QStringLiteral("Quotes to confirm"), chevronSizeFor(titleFont), Tint::secondary, surface);
    m_header->setObjectName(QStringLiteral("quotes.header"));
    QHBoxLayout& headerRow = m_header->row();
    auto* title
        = new TintedLabel(QStringLiteral("Quotes to confirm"), titleFont, Tint::ink, m_header);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow.addWidget(title);
    headerRow.addStretch();
    // Pills start without text; refresh sets their counts and visibility.
    m_waiting = new StatusPill({}, Tint::orange, m_header);
    m_waiting->setObjectName(QStringLiteral("quotes.waiting"));
    m_confirmedPill = new StatusPill({}, Tint::green, m_header);
    m_confirmedPill->setObjectName(QStringLiteral("quotes.confirmed"));
    for (QWidget* pill : std::initializer_list<QWidget*> { m_waiting, m_confirmedPill }) {
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        headerRow.addWidget(pill);
    }
    column->addWidget(m_header);

    m_content = new QWidget(surface);
    m_content->setObjectName(QStringLiteral("quotes.content"));
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(Spacing::cardSections);
    content->addWidget(
        wrappedLabel(QStringLiteral("Confirming checks that a quote was understood "
                                    "correctly. It does not make the claim true, and "
                                    "it never moves the stage."),
            TextRole::footnote(), Tint::secondary, m_content));

    m_bulk = new QWidget(m_content);
    auto* bulk = new QVBoxLayout(m_bulk);
    bulk->setContentsMargins(0, 0, 0, 0);
    bulk->setSpacing(Spacing::related);
    auto* bulkButtons = new QHBoxLayout;
    // Both bulk buttons start without text; refresh fills in their counts.
    m_confirmAll = actionButton(
        {}, ButtonKind::primary, QStringLiteral("quotes.confirmAllFromLead"), m_bulk);
    m_confirmSelected
        = actionButton({}, ButtonKind::secondary, QStringLiteral("quotes.confirmSelected"), m_bulk);
    bulkButtons->addWidget(m_confirmAll);
    bulkButtons->addWidget(m_confirmSelected);
    bulkButtons->addStretch();
    bulk->addLayout(bulkButtons);
    m_hint = wrappedLabel({}, TextRole::caption(), Tint::secondary, m_bulk);
    m_hint->setObjectName(QStringLiteral("quotes.hint"));
    bulk->addWidget(m_hint);
    content->addWidget(m_bulk);
    m_empty = wrappedLabel(QStringLiteral("Nothing waiting. New observations from a call or brief "
                                          "appear here."),
        TextRole::control(), Tint::secondary, m_content);
    m_empty->setObjectName(QStringLiteral("quotes.empty"));
    content->addWidget(m_empty);
    // rebuildRows inserts rows into this layout, between the empty note and the confirmed block.
    m_rowsColumn = new QVBoxLayout;
    m_rowsColumn->setSpacing(Spacing::cardSections);
    content->addLayout(m_rowsColumn);

    m_confirmedBlock = new QWidget(m_content);
    m_confirmedBlock->setObjectName(QStringLiteral("quotes.confirmedBlock"));
    m_confirmedColumn = new QVBoxLayout(m_confirmedBlock);
    m_confirmedColumn->setContentsMargins(0, 0, 0, 0);
    m_confirmedColumn->setSpacing(Spacing::cardSections);
    content->addWidget(m_confirmedBlock);
    column->addWidget(m_content);
    // Starts folded; m_fromTheLead is only worked out while expanded.
    m_content->setVisible(false);

    connect(m_header, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    // confirmGroup takes the group by value, so the command sends the list as it stood at the
    // click.
    connect(m_confirmAll, &QPushButton::clicked, this,
        [this] { confirmGroup(m_fromTheLead, "group:lead"); });
    connect(m_confirmSelected, &QPushButton::clicked, this,
        [this] { confirmGroup(m_selected, "group:selected"); });
    connect(&m_model, &AppModel::stateChanged, this, &QuotesToConfirmSection::refresh);
    refresh();
}

void QuotesToConfirmSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_header->setExpanded(expanded);
    m_content->setVisible(expanded);
    // Refreshes on opening because a folded section skips the lead eligibility work in refresh.
    if (expanded)
        refresh();
}

void QuotesToConfirmSection::setTicked(const Proposal& proposal, bool ticked)
{
    // Removing by id first keeps one entry per proposal and drops an older revision; ticked rows
    // are appended in tick order.
    std::erase_if(m_selected, [&](const Proposal& p) { return p.id == proposal.id; });
    if (ticked)
        m_selected.push_back(proposal);
    refresh();
}

void QuotesToConfirmSection::resolve(const Proposal& proposal)
{
    // One conflict sheet at a time: a request is ignored while m_resolving still refers to one.
    if (m_resolving)
        return;
    // Parented to the window and shown with open(), so the call returns at once and the sheet is
    // window-modal.
    auto* sheet = new ConflictResolutionView(m_model, proposal, window());
    m_resolving = sheet;
    sheet->open();
}

void QuotesToConfirmSection::confirmGroup(std::vector<Proposal> group, const char* action)
{
    // The group key is refused by beginAction the same way a row's key is, and then nothing is
    // sent.
    if (!beginAction(action))
        return;
    launch([](QPointer<QuotesToConfirmSection> section, AppModel* model,
               std::vector<Proposal> proposals, std::string key) -> QCoro::Task<> {
        auto accepting = CoachingCommands::acceptGroup(*model, std::move(proposals));
        const bool applied = co_await accepting;
        if (!section)
            co_return;
        section->endAction(key);
        // endAction runs first; the selection is cleared only when the group was applied, so a
        // failed group keeps its ticks.
        if (applied) {
            section->m_selected.clear();
            section->refresh();
        }
    }(this, &m_model, std::move(group), action));
}

void QuotesToConfirmSection::refresh()
{
    const std::vector<Proposal>& queue = m_model.derived().currentProposals();
    const std::vector<Claim>& confirmed = m_model.derived().currentAccepted();
    const std::vector<Source>& latest = m_model.derived().latestSources();

    // The rows before the first difference are compared once here and not again when the rows
    // are rebuilt.
    std::size_t unchanged = 0;
    // Counts the prefix of equal proposals: shown A,B,C against queue A,C gives unchanged 1, and
    // the queue counts as changed because 1 differs from both sizes.
    if (m_shown) {
        const std::size_t common = std::min(queue.size(), m_shown->size());
        while (unchanged < common && (*m_shown)[unchanged].proposal == queue[unchanged])
            ++unchanged;
    }
    // A first run, with nothing shown, always counts as changed.
    const bool queueChanged = !m_shown || unchanged != queue.size() || unchanged != m_shown->size();
    // Ticks whose proposal left the queue or became a contest are dropped; the rest are replaced
    // by the queue's copy, so a group confirm sends the current revision.
    if (m_shown && queueChanged && !m_selected.empty()) {
        // The selection follows the queue: each tick carries the current revision.
        std::vector<Proposal> kept;
        for (const Proposal& ticked : m_selected) {
            const auto found = std::find_if(queue.begin(), queue.end(), [&](const Proposal& p) {
                return p.id == ticked.id && p.operation != ProposalOperation::contest;
            });
            if (found != queue.end())
                kept.push_back(*found);
        }
        m_selected = std::move(kept);
    }
    if (queueChanged)
        rebuildRows(queue, unchanged);
    // Eligibility also follows the lines (a correction or an echo mark) when the queue stays.
    // Compared by owner, so the page never holds the last reference to an old state. Only the
    // open section shows it, so a folded one works it out when it opens.
    if (const std::shared_ptr<const OpportunityState>& state = m_model.state();
        m_expanded && (m_leadState.owner_before(state) || state.owner_before(m_leadState))) {
        // Two false owner_before checks mean the same control block, so eligibility is recomputed
        // only when the model holds a new state object and the section is open.
        m_leadState = state;
        m_fromTheLead = proposalsFromTheLead(*state, queue, m_model.derived().latestSourceIndex());
    }
    // Confirmed claims are compared by value and rebuilt wholesale only when they differ.
    if (!m_shownConfirmed || *m_shownConfirmed != confirmed) {
        m_shownConfirmed = confirmed;
        rebuildConfirmed();
    }

    // Pill counts follow the queue and the confirmed list; the bulk area and the empty note are
    // never shown together.
    m_waiting->setVisible(!queue.empty());
    m_waiting->setText(QStringLiteral("%1 waiting").arg(queue.size()));
    m_confirmedPill->setVisible(!confirmed.empty());
    m_confirmedPill->setText(QStringLiteral("%1 confirmed").arg(confirmed.size()));
    m_bulk->setVisible(!queue.empty());
    m_empty->setVisible(queue.empty());
    setTextIfChanged(
        *m_confirmAll, QStringLiteral("Confirm all from the lead (%1)").arg(m_fromTheLead.size()));
    // Confirm all stays visible but disabled at a zero count, while Confirm selected is hidden
    // until something is ticked.
    m_confirmAll->setEnabled(!m_fromTheLead.empty());
    setTextIfChanged(
        *m_confirmSelected, QStringLiteral("Confirm selected (%1)").arg(m_selected.size()));
    m_confirmSelected->setVisible(!m_selected.empty());
    setTextIfChanged(*m_hint,
        hasDeclaredLeadLines(latest)
            ? QStringLiteral("Confirm all confirms only quotes from lines labeled Them that you "
                             "haven't corrected. Your own lines, notes, imports, corrected lines "
                             "and conflicts are confirmed one at a time.")
            : QStringLiteral("Turn on 'Label my microphone as You' in call setup to confirm in "
                             "bulk."));
    // A tick is put on a row only when the row is new or its tick changed.
    std::vector<std::string> ticks;
    ticks.reserve(m_selected.size());
    for (const Proposal& proposal : m_selected)
        ticks.push_back(proposal.id);
    // Ticks reach rows only when rows were rebuilt or the ticked ids changed, and each row's
    // cached flag limits calls to rows whose state differs. m_shown is always set here: a run
    // without it counts as changed, and rebuildRows fills it.
    if (queueChanged || ticks != m_shownTicks) {
        const std::set<std::string> tickedIDs(ticks.begin(), ticks.end());
        for (ShownProposal& shown : *m_shown) {
            const bool ticked = !tickedIDs.empty() && tickedIDs.contains(shown.proposal.id);
            if (ticked != shown.ticked) {
                shown.row->setTicked(ticked);
                shown.ticked = ticked;
            }
        }
        m_shownTicks = std::move(ticks);
    }
}

void QuotesToConfirmSection::rebuildRows(const std::vector<Proposal>& queue, std::size_t unchanged)
{
    // Rows whose proposal and citation lines are unchanged stay where they are in the layout, so
    // a decision on one proposal touches one row, not the whole queue. The queue keeps its order,
    // so the earlier entries are walked alongside; a lookup by id covers the rest.
    const LatestSourceIndex& latest = m_model.derived().latestSourceIndex();
    // Old rows are moved out; each previous entry is either moved into the new list or deleted
    // below, as keptPrevious records.
    std::vector<ShownProposal> previous
        = m_shown ? std::move(*m_shown) : std::vector<ShownProposal> {};
    std::vector<bool> keptPrevious(previous.size(), false);
    std::optional<std::unordered_map<std::string_view, std::size_t>> previousByID;
    std::size_t cursor = 0;
    // Tries the slot after the last kept row first, a hit whenever the queue kept its order; only
    // a miss builds the id map, once per rebuild. Example: previous A,B,C and queue A,C: A hits
    // slot 0 and the cursor becomes 1, then C misses slot 1, which holds B, and is found at 2
    // through the map.
    const auto findPrevious = [&](const std::string& id) -> std::optional<std::size_t> {
        if (cursor < previous.size() && previous[cursor].proposal.id == id)
            return cursor;
        if (!previousByID) {
            previousByID.emplace();
            for (std::size_t i = 0; i < previous.size(); ++i)
                previousByID->emplace(previous[i].proposal.id, i);
        }
        const auto found = previousByID->find(id);
        return found == previousByID->end() ? std::nullopt : std::optional(found->second);
    };

    // While the record's lines are those the rows were built on (shared, not copied, when a
    // command leaves them alone), a row's cited lines are unchanged too and are not looked up.
    const SharedList<Source>& sources = m_model.state()->sources;
    // When the sources compare equal to those recorded at the last rebuild, no kept row's cited
    // lines can have changed.
    const bool sameLines = m_shownSources == sources;
    m_shownSources = sources;

    std::vector<ShownProposal> shown;
    shown.reserve(queue.size());
    std::vector<const Source*> lines;
    std::vector<CitedLine> cited;
    // Fills lines and cited with one entry per ref. A ref missing from the latest sources gives a
    // null line and an empty CitedLine, so a line that appears or disappears changes cited.
    const auto lookUpLines = [&](const Proposal& proposal) {
        lines.clear();
        cited.clear();
        for (const SourceRef& ref : proposal.claim.refs) {
            const Source* line = latest.find(ref.id);
            lines.push_back(line);
            cited.push_back(line == nullptr
                    ? CitedLine {}
                    : CitedLine { std::pair(SourceLabel::text(*line), line->revision) });
        }
    };
    for (std::size_t index = 0; index < queue.size(); ++index) {
        const Proposal& proposal = queue[index];
        const std::optional<std::size_t> match = findPrevious(proposal.id);
        // Lines are skipped only when they are unchanged and an unused previous row exists; a
        // duplicate id whose row is already kept still needs them for its new row.
        const bool looked = !sameLines || !match || keptPrevious[*match];
        if (looked)
            lookUpLines(proposal);
        // The first `unchanged` entries are known to hold the same proposals at the same places.
        if (match && !keptPrevious[*match] && (sameLines || previous[*match].cited == cited)
            && ((*match == index && index < unchanged) || previous[*match].proposal == proposal)) {
            // A row is kept when its previous entry is unused, its cited lines match, and it
            // either sits at the same index inside the prefix refresh already compared or its
            // proposal compares equal; the cursor then moves past it.
            keptPrevious[*match] = true;
            cursor = *match + 1;
            shown.push_back(std::move(previous[*match]));
            continue;
        }
        // A row that isn't kept is built new and needs the lines even when they were skipped
        // above.
        if (!looked)
            lookUpLines(proposal);
        std::vector<std::string> origins;
        for (std::size_t i = 0; i < lines.size(); ++i)
            origins.push_back(citationOrigin(lines[i], proposal.claim.refs[i]));
        // A changed proposal gets a fresh row rather than an update; the old row is removed below.
        auto* row = new ProposalRow(*this, m_model, proposal, std::move(origins), m_content);
        shown.push_back(ShownProposal { proposal, cited, row });
    }
    // A row that left is deleted once control is back in the event loop (one of its own buttons
    // may have led here); until then it is hidden, out of the layout and nameless. Taking it out
    // of its parent now would redo its style and font for nothing.
    // A decision taken from a row's own buttons moves the focus on to the row that takes its
    // place, or to the row before when it was the last.
    std::optional<std::size_t> focusedPlace;
    // Remembers the place of a removed row that holds focus, so focus can move on once the layout
    // is rebuilt.
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (!keptPrevious[i] && holdsFocus(*previous[i].row))
            focusedPlace = i;
    }
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (keptPrevious[i])
            continue;
        ProposalRow* row = previous[i].row;
        m_rowsColumn->removeWidget(row);
        row->hide();
        // Clearing the name keeps a replacement row for the same proposal as the only widget with
        // that name until deleteLater runs.
        row->setObjectName({});
        row->deleteLater();
    }
    // Only rows that are new or out of place are inserted; putting a laid-out widget back into a
    // layout searches the whole layout.
    for (int index = 0; index < static_cast<int>(shown.size()); ++index) {
        // Example: layout A,B,C with B already removed leaves A,C, which matches shown A,C, so
        // nothing is inserted; a new row D for index 1 is inserted there and pushes C down.
        ProposalRow* row = shown[static_cast<std::size_t>(index)].row;
        const QLayoutItem* item = m_rowsColumn->itemAt(index);
        if (item != nullptr && item->widget() == row)
            continue;
        if (m_rowsColumn->indexOf(row) >= 0)
            m_rowsColumn->removeWidget(row);
        m_rowsColumn->insertWidget(index, row);
    }
    m_shown = std::move(shown);
    // Rows made now would come last in the window's Tab order, after the page's later cards.
    orderFocusLikeLayout(*this);
    // Focus goes to the row now at the removed row's place, or to the last row when that place is
    // past the end: with rows A,B,C and focus in C, deciding C moves focus to B.
    if (focusedPlace && !m_shown->empty()) {
        const QPointer<ProposalRow> next
            = (*m_shown)[std::min(*focusedPlace, m_shown->size() - 1)].row;
        // A new row shows once the layout has run.
        QTimer::singleShot(0, this, [next] {
            // The QPointer check covers a row deleted before the timer fires.
            if (next)
                next->takeFocus();
        });
    }
}

void QuotesToConfirmSection::rebuildConfirmed()
{
    // Each item is deleted and rebuilt from m_shownConfirmed, which refresh has just updated; an
    // empty list hides the block and adds nothing.
    deleteLayoutItems(*m_confirmedColumn);
    m_confirmedBlock->setVisible(!m_shownConfirmed->empty());
    if (m_shownConfirmed->empty())
        return;
    m_confirmedColumn->addWidget(new Hairline(Qt::Horizontal, m_confirmedBlock));
    m_confirmedColumn->addWidget(new Eyebrow(QStringLiteral("Confirmed"), m_confirmedBlock));
    for (const Claim& claim : *m_shownConfirmed) {
        auto* item = new QWidget(m_confirmedBlock);
        auto* lines = new QVBoxLayout(item);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(Spacing::snug);
        // Each claim shows its text, then a caption joining its checkpoint title and attribution
        // name.
        lines->addWidget(selectableLabel(qtext(claim.text), AppType::body(), item));
        lines->addWidget(wrappedLabel(
            QStringLiteral("%1 \u00b7 %2")
                .arg(qtext(displayTitle(claim.checkpoint)), qtext(displayName(claim.attribution))),
            TextRole::caption(), Tint::secondary, item));
        m_confirmedColumn->addWidget(item);
    }
    m_confirmedColumn->addWidget(wrappedLabel(
        QStringLiteral("Confirmation checks the quote. A customer estimate remains an estimate."),
        TextRole::caption(), Tint::secondary, m_confirmedBlock));
}

} // namespace norvail

#include "moc_quotes_section.cpp"
