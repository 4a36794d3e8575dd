/*
 * Shows the live coaching cue: a header with mode and phase, the cue with its reasons and actions
 * (or an empty state with Ask now), quiet coaching and lead notes. The compact layout adds a stage
 * strip, call controls and a foot button that opens the workspace. refresh() rereads the model on
 * each model or live-call signal and touches only what changed, and recolor() redraws symbols and
 * the phase dot when the phase, the pin, quiet coaching or the palette change. While shown, the
 * view records each newly visible cue once and schedules the state's cue to be retracted at its
 * expiry time. Actions go through CoachingCommands or the model, and their tasks are handed to
 * launch.
 */
#include "app/screens/coach/coach_view.h"

#include "app/design/app_type.h"
#include "app/design/disclosure.h"
#include "app/design/eyebrow.h"
#include "app/design/hairline.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/symbol.h"
#include "app/design/symbol_label.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/coaching_commands.h"
#include "app/screens/coach/lead_notes_view.h"
#include "app/screens/coach/stage_strip.h"
#include "core/presentation/coach_rules.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

namespace norvail {

namespace {

// At most this many notes are passed to LeadNotesView in the compact layout; the full layout
// passes no limit.
constexpr std::size_t compactNotesLimit = 3;

// A snapshot of the live-call flags, taken again on every refresh so that the coach rules see a
// consistent set.
coach::CallFlags callFlags(const AppModel& model)
{
    const LiveCallController& live = model.live();
    return { .engaged = live.engaged(),
        .paused = live.paused(),
        .preparing = live.preparing(),
        .startupPending = live.startupPending(),
        .ending = live.ending(),
        .cloudEnabled = live.cloudEnabled() };
}

Symbol modeSymbol(coach::Mode mode)
{
    switch (mode) {
    case coach::Mode::demo:
        return Symbol::playRectangle;
    case coach::Mode::call:
        return Symbol::waveform;
    case coach::Mode::manual:
        return Symbol::textBubble;
    }
    // The switch covers all three modes, so control reaches this point only for a value outside
    // the enum, which is undefined behaviour.
    std::unreachable();
}

QWidget* divider(QWidget* parent)
{
    auto* line = new Hairline(Qt::Horizontal, parent);
    line->setObjectName(QStringLiteral("coach.divider"));
    return line;
}

} // namespace

CoachView::CoachView(AppModel& model, CoachLayout layout, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_compact(layout == CoachLayout::compact)
{
    const bool compact = m_compact;
    setObjectName(compact ? QStringLiteral("coach.compact") : QStringLiteral("coach.full"));
    auto* column = new QVBoxLayout(this);
    // The compact form has a 24-pixel inset on every side; the full one sits flush with its
    // container.
    const int inset = compact ? 24 : 0;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(Spacing::panel);

    // Header: mode, phase dot and phase.
    auto* header = new QHBoxLayout;
    m_mode
        = new SymbolLabel(Symbol::textBubble, 13, {}, TextRole::footnote(), Tint::secondary, this);
    m_mode->label()->setObjectName(QStringLiteral("coach.mode"));
    m_dot = new QLabel(this);
    m_dot->setFixedSize(6, 6);
    m_phase = textLabel({}, TextRole::caption(), QPalette::WindowText, WordWrap::off, this);
    m_phase->setObjectName(QStringLiteral("coach.phase"));
    header->addWidget(m_mode);
    header->addStretch();
    header->addWidget(m_dot);
    header->addWidget(m_phase);
    column->addLayout(header);

    // The cue area.
    auto* cueArea = new QWidget(this);
    cueArea->setMinimumHeight(compact ? 130 : 145);
    auto* cueColumn = new QVBoxLayout(cueArea);
    cueColumn->setContentsMargins(0, 0, 0, 0);
    cueColumn->setSpacing(Spacing::headlineToText);
    cueColumn->addWidget(new Eyebrow(QStringLiteral("Say next"), cueArea));
    m_headline = textLabel(
        {}, AppType::heading(compact ? 27 : 31), QPalette::WindowText, WordWrap::on, cueArea);
    m_headline->setObjectName(QStringLiteral("coach.headline"));
    m_headline->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cueColumn->addWidget(m_headline);
    m_detail = textLabel({}, TextRole::control(), QPalette::WindowText, WordWrap::on, cueArea);
    m_detail->setObjectName(QStringLiteral("coach.detail"));
    cueColumn->addWidget(m_detail);
    m_why = new Disclosure(QStringLiteral("Why this?"), cueArea);
    m_why->setObjectName(QStringLiteral("coach.why"));
    m_why->setTitleLook(TextRole::footnote(), Tint::blue);
    // Built without a parent and handed to the disclosure through setContent().
    auto* whyContent = new QWidget;
    auto* whyColumn = new QVBoxLayout(whyContent);
    // The disclosure already sets its content 8 below the title.
    whyColumn->setContentsMargins(0, 0, 0, 0);
    whyColumn->setSpacing(Spacing::snug);
    m_whyText = textLabel({}, TextRole::control(), QPalette::WindowText, WordWrap::on, whyContent);
    m_whyText->setObjectName(QStringLiteral("coach.whyText"));
    m_source = actionButton({}, ButtonKind::plain, QStringLiteral("coach.source"), whyContent);
    whyColumn->addWidget(m_whyText);
    whyColumn->addWidget(m_source, 0, Qt::AlignLeft);
    m_why->setContent(whyContent);
    cueColumn->addSpacing(Spacing::nudge);
    cueColumn->addWidget(m_why);
    cueColumn->addStretch();
    column->addWidget(cueArea);

    // The action area.
    m_askNow = actionButton({}, ButtonKind::primary, QStringLiteral("coach.askNow"), this);
    column->addWidget(m_askNow, 0, Qt::AlignLeft);
    m_cueActions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_cueActions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(Spacing::related);
    m_asked = actionButton(
        QStringLiteral("Asked"), ButtonKind::primary, QStringLiteral("coach.asked"), this);
    m_pin = actionButton({}, ButtonKind::secondary, QStringLiteral("coach.pin"), this);
    m_copy = actionButton({}, ButtonKind::secondary, QStringLiteral("coach.copy"), this);
    // The two icon-only buttons: their help text is also their name for assistive technology.
    m_pin->setToolTip(QStringLiteral("Pin"));
    m_pin->setAccessibleName(QStringLiteral("Pin"));
    m_copy->setToolTip(QStringLiteral("Copy"));
    m_copy->setAccessibleName(QStringLiteral("Copy"));
    m_dismiss = actionButton(
        QStringLiteral("Dismiss"), ButtonKind::plain, QStringLiteral("coach.dismiss"), this);
    m_dismiss->setFont(TextRole::footnote());
    actions->addWidget(m_asked);
    actions->addWidget(m_pin);
    actions->addWidget(m_copy);
    actions->addStretch();
    actions->addWidget(m_dismiss);
    column->addWidget(m_cueActions);

    column->addWidget(divider(this));

    // Quiet row.
    auto* quietRow = new QHBoxLayout;
    m_quiet = actionButton({}, ButtonKind::plain, QStringLiteral("coach.quiet"), this);
    m_quiet->setFont(TextRole::footnote());
    // First in a row that starts at the view's edge, the button's focus-ring room would lie
    // outside the view and be cut from its width: it is laid out whole instead.
    m_quiet->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_quietAskNow = actionButton(
        QStringLiteral("Ask now"), ButtonKind::plain, QStringLiteral("coach.quietAskNow"), this);
    m_quietAskNow->setFont(TextRole::footnote());
    quietRow->addWidget(m_quiet);
    quietRow->addStretch();
    quietRow->addWidget(m_quietAskNow);
    column->addLayout(quietRow);

    // Lead notes, expanded at first.
    m_notes = new Disclosure(QStringLiteral("Lead notes"), this);
    m_notes->setObjectName(QStringLiteral("coach.notes"));
    m_notes->setExpanded(true);
    column->addWidget(m_notes);
    m_notesDivider = divider(this);
    column->addWidget(m_notesDivider);

    // Only the compact layout builds the call row and the foot. In the full layout these members
    // stay unset, which is why the loops below and refresh() and recolor() check them for null.
    if (compact) {
        column->addWidget(new StageStrip(model, this));
        m_callRow = new QWidget(this);
        auto* callRow = new QHBoxLayout(m_callRow);
        callRow->setContentsMargins(0, 0, 0, 0);
        m_callToggle
            = actionButton({}, ButtonKind::secondary, QStringLiteral("coach.callToggle"), this);
        m_endCall = actionButton(
            QStringLiteral("End call"), ButtonKind::plain, QStringLiteral("coach.endCall"), this);
        m_endCall->setFont(TextRole::footnote());
        callRow->addWidget(m_callToggle);
        callRow->addStretch();
        callRow->addWidget(m_endCall);
        column->addWidget(m_callRow);
        // The text at the leading edge, the arrow at the trailing one.
        auto* open
            = actionButton({}, ButtonKind::plain, QStringLiteral("coach.openWorkspace"), this);
        open->setAccessibleName(QStringLiteral("Open workspace"));
        // The layout is set on the button itself, so the text and the arrow sit inside the
        // button's own area.
        auto* openRow = new QHBoxLayout(open);
        openRow->setContentsMargins(0, 0, 0, 0);
        m_openText = textLabel(QStringLiteral("Open workspace"), TextRole::footnote(),
            QPalette::WindowText, WordWrap::off, open);
        m_openArrow = new QLabel(open);
        m_openArrow->setProperty("symbol", QStringLiteral("arrow.up.right"));
        // Both parts let mouse events through, so a click anywhere on them reaches the button.
        for (QWidget* part : std::initializer_list<QWidget*> { m_openText, m_openArrow })
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        openRow->addWidget(m_openText);
        openRow->addStretch();
        openRow->addWidget(m_openArrow);
        column->addWidget(open);
        m_foot = open;
        connect(open, &QPushButton::clicked, this, [this] {
            openWorkspace();
            m_model.setPage(WorkspacePage::live);
        });
        connect(m_callToggle, &QPushButton::clicked, this, &CoachView::toggleCall);
        connect(m_endCall, &QPushButton::clicked, this, &CoachView::endCall);
    }
    column->addStretch();

    // The null checks skip the compact-only widgets when the layout is full.
    for (QWidget* quiet : std::initializer_list<QWidget*> {
             m_phase, m_detail, m_whyText, m_dismiss, m_quiet, m_openText })
        if (quiet != nullptr)
            tint(*quiet, Tint::secondary);
    for (QWidget* link : std::initializer_list<QWidget*> { m_source, m_quietAskNow, m_endCall })
        if (link != nullptr)
            tint(*link, Tint::blue);

    connect(m_askNow, &QPushButton::clicked, this, &CoachView::askNow);
    connect(m_quietAskNow, &QPushButton::clicked, this, [this] {
        // Unlike m_askNow, this asks the model directly for a fresh cue, marked as asked.
        auto asking = m_model.refreshCue(std::nullopt, CueRequest::asked);
        launch(std::move(asking));
    });
    connect(m_asked, &QPushButton::clicked, this, [this] { act(CueLifecycle::asked); });
    connect(m_pin, &QPushButton::clicked, this, [this] {
        // The pin toggles on the lifecycle seen at the last refresh: pinned goes back to
        // displayed, and anything else becomes pinned.
        act(m_shownLifecycle == CueLifecycle::pinned ? CueLifecycle::displayed
                                                     : CueLifecycle::pinned);
    });
    connect(m_dismiss, &QPushButton::clicked, this, [this] { act(CueLifecycle::dismissed); });
    connect(m_copy, &QPushButton::clicked, this, &CoachView::copyCue);
    connect(m_quiet, &QPushButton::clicked, this, &CoachView::toggleQuiet);
    connect(m_source, &QPushButton::clicked, this, &CoachView::openSupportingSource);

    // Any of these signals reruns the whole refresh; refresh() itself skips widgets whose content
    // is unchanged.
    connect(&model, &AppModel::stateChanged, this, &CoachView::refresh);
    connect(&model, &AppModel::readyChanged, this, &CoachView::refresh);
    connect(&model, &AppModel::selectedProviderChanged, this, &CoachView::refresh);
    // The notes' "Can you help?" part depends on whether an expertise profile is saved.
    connect(&model, &AppModel::consultantProfileChanged, this, &CoachView::refresh);
    connect(&model.live(), &LiveCallController::changed, this, &CoachView::refresh);
    // Filled once here so the texts are correct before the first show; recording and expiry wait
    // until showEvent sets m_active.
    refresh();
}

CoachView::~CoachView() = default;

// Hands the compact foot button to the caller, unparented, so the caller now owns it.
// std::exchange makes a second call, and any call in the full layout, return null. The bottom
// margin is dropped because the foot no longer sits at the bottom of the column.
QWidget* CoachView::takeFoot()
{
    QWidget* foot = std::exchange(m_foot, nullptr);
    if (foot == nullptr)
        return nullptr;
    QLayout* column = layout();
    column->removeWidget(foot);
    foot->setParent(nullptr);
    const QMargins inset = column->contentsMargins();
    column->setContentsMargins(inset.left(), inset.top(), inset.right(), 0);
    return foot;
}

QString CoachView::headline() const
{
    return m_headline->text();
}
QString CoachView::detail() const
{
    return m_detail->text();
}

void CoachView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_active ignores repeated show events that arrive without a hide in between.
    if (m_active)
        return;
    m_active = true;
    // Clearing the recorded id makes the cue on screen count as shown again on each new showing.
    m_recordedCueID.reset();
    restartExpiry();
    refresh();
}

void CoachView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // While hidden, nothing is recorded and no expiry is scheduled; the next show restarts both.
    m_active = false;
    m_expiry.cancel();
    m_expiryCueID.reset();
    m_recordedCueID.reset();
}

void CoachView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change recolors at once, whatever the state flags that refresh() compares.
    if (event->type() == QEvent::PaletteChange)
        recolor();
}

void CoachView::paintEvent(QPaintEvent*)
{
    // The floating form is the panel's card; it is painted rather than set as the window colour,
    // which would hide the scheme from every widget inside it.
    if (m_compact)
        QPainter(this).fillRect(rect(), Palette::of(*this).card());
}

void CoachView::refresh()
{
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    const coach::CallFlags call = callFlags(m_model);
    // The cue shown is the one coach::visibleCue picks for the current wall-clock time; a null
    // result selects the empty state.
    const Cue* cue = coach::visibleCue(*state, m_model.wallClock().now());

    const coach::Mode mode = coach::mode(*state, call);
    m_mode->setText(qtext(coach::modeTitle(mode)));
    m_mode->setSymbol(modeSymbol(mode));
    setTextIfChanged(*m_phase, qtext(coach::phaseTitle(state->phase)));

    const std::optional<std::string> cueID = cue ? std::optional(cue->id) : std::nullopt;
    // A different cue, or a switch to or from no cue, collapses "Why this?".
    if (cueID != m_shownCueID)
        m_why->setExpanded(false);
    m_shownCueID = cueID;
    // Kept for copyCue, the pin toggle and act(), which run later from clicks and must act on what
    // was on screen.
    m_shownCueText = cue ? cue->text : std::string();
    m_shownLifecycle = cue ? cue->lifecycle : CueLifecycle::displayed;

    // With a cue the detail line is hidden and left unchanged; without one, the Ask now title and
    // its enabled state are set here.
    if (cue) {
        setTextIfChanged(*m_headline, qtext(cue->text));
        setTextIfChanged(*m_whyText, qtext(cue->why));
        m_source->setText(cue->refs.empty() ? QStringLiteral("Inspect this checkpoint")
                                            : QStringLiteral("Open supporting source"));
        const bool pinned = cue->lifecycle == CueLifecycle::pinned;
        const QString pinHelp = pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin");
        // The tooltip and the accessible name change together, and only when the pinned state
        // flips.
        if (m_pin->toolTip() != pinHelp) {
            m_pin->setToolTip(pinHelp);
            m_pin->setAccessibleName(pinHelp);
        }
    } else {
        setTextIfChanged(*m_headline, qtext(coach::emptyHeadline(*state)));
        setTextIfChanged(*m_detail, qtext(coach::statusDetail(*state, call)));
        m_askNow->setText(qtext(coach::askNowTitle(state->phase)));
        m_askNow->setEnabled(m_model.ready());
    }
    m_detail->setVisible(!cue);
    m_why->setVisible(cue != nullptr);
    m_askNow->setVisible(!cue);
    m_cueActions->setVisible(cue != nullptr);

    m_quiet->setText(
        state->quietCoaching ? QStringLiteral("Coaching quiet") : QStringLiteral("Quiet coaching"));
    // The quiet row's Ask now shows only while the phase is active.
    m_quietAskNow->setVisible(state->phase == ProcessingPhase::active);

    if (m_callRow) {
        m_callRow->setVisible(call.engaged);
        m_callToggle->setText(qtext(coach::callToggleTitle(call)));
        m_callToggle->setEnabled(coach::callToggleEnabled(call));
        m_endCall->setEnabled(!call.ending);
    }

    refreshNotes();
    // Colours and symbols change with the phase, the pin and quiet coaching, and the scheme.
    const std::array<bool, 3> looks = { state->phase == ProcessingPhase::active,
        m_shownLifecycle == CueLifecycle::pinned, state->quietCoaching };
    if (looks != m_looks) {
        m_looks = looks;
        recolor();
    }

    // A newly visible cue is recorded once while shown; a change to no cue records nothing.
    if (m_active && cueID != m_recordedCueID) {
        m_recordedCueID = cueID;
        if (cueID)
            m_model.recordCueShown(*cueID);
    }
    // Expiry follows the state's own cue rather than the visible one, and is rescheduled only when
    // that cue's id differs from the one already scheduled.
    if (m_active) {
        const std::optional<std::string> stateCueID
            = state->cue ? std::optional(state->cue->id) : std::nullopt;
        if (stateCueID != m_expiryCueID)
            restartExpiry();
    }
}

void CoachView::refreshNotes()
{
    const DerivedCache& derived = m_model.derived();
    const std::optional<CallNotes>& notes = derived.latestCallNotes();
    // When the notes are hidden the cached key is kept, so showing them again with the same inputs
    // reuses the content already built.
    const bool shown = coach::leadNotesShown(derived.currentCallSessionID(), notes);
    m_notes->setVisible(shown);
    m_notesDivider->setVisible(shown);
    if (!shown)
        return;
    const coach::CallFlags call = callFlags(m_model);
    const bool profile = m_model.hasConsultantProfile();
    const bool engagedLocal = call.engaged && !call.cloudEnabled;
    // The content is rebuilt only when the notes, whether a profile exists, or
    // engaged-without-cloud changes; each rebuild hands the disclosure a new widget.
    if (m_notesShown && *m_notesShown == notes && m_notesProfile == profile
        && m_notesEngagedLocal == engagedLocal)
        return;
    m_notesShown = notes;
    m_notesProfile = profile;
    m_notesEngagedLocal = engagedLocal;
    if (notes) {
        // In the compact layout the notes list is capped at compactNotesLimit entries.
        m_notes->setContent(new LeadNotesView(*notes, profile,
            m_compact ? std::optional<std::size_t>(compactNotesLimit) : std::nullopt, this));
    } else {
        auto* placeholder = textLabel(qtext(coach::leadNotesPlaceholder(call, m_model.provider())),
            TextRole::footnote(), QPalette::WindowText, WordWrap::on, this);
        placeholder->setObjectName(QStringLiteral("coach.notesPlaceholder"));
        tint(*placeholder, Tint::secondary);
        m_notes->setContent(placeholder);
    }
}

void CoachView::recolor()
{
    const Palette palette = Palette::of(*this);
    const OpportunityState& state = *m_model.state();
    // The arrow exists only in the compact layout's foot.
    if (m_openArrow) {
        m_openArrow->setPixmap(
            SymbolIcon::pixmap(Symbol::arrowUpRight, 12, palette.secondary(), devicePixelRatioF()));
    }

    const QColor dot = state.phase == ProcessingPhase::active ? palette.green() : palette.subtle();
    // The dot is redrawn only when its colour or the device pixel ratio changes; moving the window
    // to a screen with a ratio of 2 redraws it.
    const std::pair<QRgb, qreal> dotLook(dot.rgba(), devicePixelRatioF());
    if (dotLook != m_dotLook) {
        m_dotLook = dotLook;
        // The pixmap is sized in device pixels, for example 12 by 12 at a ratio of 2; setting the
        // ratio lets it still paint as 6 by 6 logical pixels.
        QPixmap disc(QSize(6, 6) * dotLook.second);
        disc.setDevicePixelRatio(dotLook.second);
        disc.fill(Qt::transparent);
        {
            QPainter painter(&disc);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(0, 0, 6, 6));
        }
        m_dot->setPixmap(disc);
        m_dot->setProperty("dotColor", dot);
    }

    const bool pinned = m_shownLifecycle == CueLifecycle::pinned;
    setSymbol(*m_pin, pinned ? Symbol::pinFill : Symbol::pin, palette.ink());
    setSymbol(*m_copy, Symbol::docOnDoc, palette.ink());
    setSymbol(*m_asked, Symbol::checkmark, palette.background());
    setSymbol(*m_quiet, state.quietCoaching ? Symbol::bellSlashFill : Symbol::bellSlash,
        palette.secondary());
    setSymbol(*m_source, Symbol::arrowUpRight, palette.blue());
}

void CoachView::setSymbol(QPushButton& target, Symbol symbol, const QColor& color)
{
    // Building and setting an icon relayouts the button, so an unchanged look is left alone.
    const std::pair<Symbol, QRgb> look(symbol, color.rgba());
    // The first call for a button always inserts its look and so always sets the icon; later calls
    // return early while the symbol and colour are unchanged.
    const auto [shown, added] = m_symbols.try_emplace(&target, look);
    if (!added && shown->second == look)
        return;
    shown->second = look;
    // The pin and the quiet bell switch back and forth: each look's icon is made once.
    auto [icon, made] = m_icons.try_emplace(look);
    if (made)
        icon->second = SymbolIcon::icon(symbol, 14, color);
    target.setIcon(icon->second);
    target.setProperty("symbol", qtext(systemName(symbol)));
}

void CoachView::act(CueLifecycle lifecycle)
{
    // Without a shown cue the action has nothing to apply to and is dropped.
    if (!m_shownCueID)
        return;
    launch(CoachingCommands::actOnCue(m_model, *m_shownCueID, lifecycle));
}

void CoachView::askNow()
{
    launch(CoachingCommands::askNow(m_model));
}

void CoachView::toggleQuiet()
{
    launch(CoachingCommands::toggleQuiet(m_model));
}

void CoachView::copyCue()
{
    if (!m_shownCueID)
        return;
    // Copies the text stored at the last refresh, which is the text on screen.
    QGuiApplication::clipboard()->setText(qtext(m_shownCueText), QClipboard::Clipboard);
}

void CoachView::openSupportingSource()
{
    m_model.setPage(WorkspacePage::transcript);
    openWorkspace();
}

void CoachView::toggleCall()
{
    // The model is passed as a coroutine parameter rather than captured: parameters are copied
    // into the coroutine frame, while a capture would dangle once the temporary lambda is gone.
    launch([](AppModel* model) -> QCoro::Task<> {
        // Whether to pause or resume is decided when the task runs, from the live controller's
        // state at that moment.
        if (model->live().paused()) {
            auto resuming = model->resume();
            co_await resuming;
        } else {
            auto pausing = model->pause();
            co_await pausing;
        }
    }(&m_model));
}

void CoachView::endCall()
{
    auto ending = m_model.end();
    launch(std::move(ending));
}

void CoachView::openWorkspace()
{
    if (m_openWorkspace)
        m_openWorkspace();
}

void CoachView::restartExpiry()
{
    m_expiry.cancel();
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    m_expiryCueID = state->cue ? std::optional(state->cue->id) : std::nullopt;
    if (!state->cue)
        return;
    // Times are in seconds, and a cue already past its expiry is clamped to no delay. For example,
    // an expiry at 100.0 with now at 97.5 gives a delay of 2.5 s.
    const double left = std::max(0.0, state->cue->expiresAt - m_model.wallClock().now());
    const auto delay
        = std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(left));
    // The handle in m_expiry is cancelled by the next restart or by hiding. The captured
    // generation, opportunity and cue ids let expire() ignore a firing meant for a state that is
    // no longer current.
    m_expiry = m_model.scheduler().start(delay, this,
        [this, generation = m_model.workspaceGeneration(), opportunityID = state->id,
            cueID = state->cue->id] { expire(generation, opportunityID, cueID); });
}

void CoachView::expire(
    std::uint64_t generation, const std::string& opportunityID, const std::string& cueID)
{
    // Nothing is retracted if the workspace was replaced meanwhile or if coach::shouldRetract
    // rejects the state's current opportunity and cue.
    if (generation != m_model.workspaceGeneration()
        || !coach::shouldRetract(*m_model.state(), opportunityID, cueID))
        return;
    auto retracting = m_model.send(commands::CueAction { cueID, CueLifecycle::retracted });
    // The wrapper turns the Task<bool> into the Task<> that launch takes; the boolean result is
    // discarded. Taking the task as a parameter keeps it alive in the coroutine frame until it is
    // awaited.
    launch([](QCoro::Task<bool> sending) -> QCoro::Task<> { co_await sending; }(
                                             std::move(retracting)));
}

} // namespace norvail

#include "moc_coach_view.cpp"
