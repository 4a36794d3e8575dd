/*
 * Builds the "Questions to open with" card once in the constructor and keeps it current through
 * refresh, which every connected model and controller signal calls. refresh reads the current
 * opportunity, the preparation controller and the derived brief on each call, rather than tracking
 * which signal fired. It sets the header buttons, the usage, cost and status lines and the stale
 * notice directly, then passes the brief to showBrief. showBrief rebuilds the rows inside m_block
 * only when its four inputs differ from the last ones it drew, so frequent signals do not recreate
 * widgets. Button clicks only forward to the model or the controller; their effects come back
 * through those same signals.
 */
#include "app/screens/prepare/prepare_questions_section.h"

#include "app/design/app_type.h"
#include "app/design/card.h"
#include "app/design/eyebrow.h"
#include "app/design/hairline.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/symbol_mark.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "core/presentation/preparation_cost.h"
#include "core/presentation/suggested_questions.h"
#include "core/record/display_labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace norvail {

namespace {

// Lays a 10-point symbol beside a text widget in a margin-free row. The text is reparented to the
// row, so the caller may create it under any parent. The symbol is aligned to the top so it stays
// beside the first line when the text wraps.
QWidget* symbolRow(Symbol symbol, Tint color, QWidget* text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::symbolToText);
    layout->addWidget(new SymbolMark(symbol, 10, color, row), 0, Qt::AlignTop);
    text->setParent(row);
    layout->addWidget(text, 1);
    return row;
}

// Maps a fit verdict to its pill colour. The trailing return covers a value outside the four named
// cases, which the switch would otherwise fall off.
Tint fitTint(FitVerdict verdict)
{
    switch (verdict) {
    case FitVerdict::strong:
        return Tint::green;
    case FitVerdict::partial:
        return Tint::blue;
    case FitVerdict::weak:
        return Tint::orange;
    case FitVerdict::unknown:
        return Tint::secondary;
    }
    return Tint::secondary;
}

} // namespace

PrepareQuestionsSection::PrepareQuestionsSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("prepare.questions"));
    auto* card = CardWidgets::cardIn(this);
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(Spacing::cardRows);

    auto* header = new QHBoxLayout;
    header->addWidget(new TintedLabel(
        QStringLiteral("Questions to open with"), TextRole::cardTitle(), Tint::ink, card));
    header->addStretch();
    m_progress = new QProgressBar(card);
    m_progress->setObjectName(QStringLiteral("prepare.progress"));
    // A 0..0 range makes QProgressBar show an indeterminate busy animation instead of a
    // percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 6);
    header->addWidget(m_progress);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), card);
    m_cancel->setObjectName(QStringLiteral("prepare.cancel"));
    setButtonKind(*m_cancel, ButtonKind::secondary);
    header->addWidget(m_cancel);
    // Left without text here because its label depends on the brief state; refresh sets it on
    // every call.
    m_suggest = new QPushButton(card);
    m_suggest->setObjectName(QStringLiteral("prepare.suggest"));
    setButtonKind(*m_suggest, ButtonKind::primary);
    header->addWidget(m_suggest);
    column->addLayout(header);

    // The usage, cost and status labels start empty, and refresh fills them.
    m_uses = new TintedLabel({}, TextRole::footnote(), Tint::secondary, card);
    m_uses->setObjectName(QStringLiteral("prepare.uses"));
    m_uses->setWrapping(true);
    column->addWidget(m_uses);
    m_cost = new TintedLabel({}, TextRole::caption(), Tint::subtle, card);
    m_cost->setObjectName(QStringLiteral("prepare.costLine"));
    m_cost->setWrapping(true);
    column->addWidget(m_cost);
    m_status = new TintedLabel({}, TextRole::footnote(), Tint::secondary, card);
    m_status->setObjectName(QStringLiteral("prepare.status"));
    m_status->setWrapping(true);
    column->addWidget(m_status);
    auto* staleText
        = new TintedLabel(QStringLiteral("Your brief, notes, name or profile changed since these "
                                         "were suggested."),
            TextRole::footnote(), Tint::orange, card);
    staleText->setWrapping(true);
    // The stale notice is built once and afterwards only shown or hidden by refresh.
    m_stale = symbolRow(Symbol::exclamationmarkTriangle, Tint::orange, staleText, card);
    m_stale->setObjectName(QStringLiteral("prepare.stale"));
    column->addWidget(m_stale);
    // Holds only the brief-dependent rows; showBrief empties and refills this layout.
    m_block = new QVBoxLayout;
    m_block->setSpacing(Spacing::cardRows);
    column->addLayout(m_block);

    connect(m_suggest, &QPushButton::clicked, this, [this] { m_model.suggestQuestions(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.prepare().cancel(); });
    // Each of these model signals can change readiness, provider, model, cost or the opportunity
    // itself, so any one of them triggers a full refresh. The controllers' changed signals below
    // do the same for preparation, analysis, call and evaluation state.
    for (const auto signal :
        { &AppModel::stateChanged, &AppModel::readyChanged, &AppModel::cloudStartingChanged,
            &AppModel::selectedProviderChanged, &AppModel::providerModelsChanged })
        connect(&m_model, signal, this, &PrepareQuestionsSection::refresh);
    connect(
        &m_model.prepare(), &PrepareController::changed, this, &PrepareQuestionsSection::refresh);
    connect(&m_model.ai(), &AnalysisController::changed, this, &PrepareQuestionsSection::refresh);
    connect(&m_model.live(), &LiveCallController::changed, this, &PrepareQuestionsSection::refresh);
    connect(&m_model.evaluation(), &EvaluationController::changed, this,
        &PrepareQuestionsSection::refresh);
    // Fills the card once so it is correct before any signal fires.
    refresh();
}

void PrepareQuestionsSection::refresh()
{
    const OpportunityState& state = *m_model.state();
    const PrepareController& prepare = m_model.prepare();
    const std::string profile = m_model.ai().consultantProfile();
    const std::optional<PrepareBrief>& brief = m_model.derived().currentPrepareBrief(profile);
    const bool stale = m_model.derived().prepareBriefIsStale(profile);
    const bool hasProfile = m_model.hasConsultantProfile();
    // attemptedHere limits progress, cancel, status and failure to the opportunity the controller
    // last ran for. After switching to another opportunity, a request still running for the
    // previous one shows no progress here.
    const bool attemptedHere = prepare.attemptedOpportunityID() == state.id;
    const bool failedHere = attemptedHere && prepare.failed();
    const bool hasSources = !m_model.derived().preparationSources().empty();

    const bool working = prepare.busy() && attemptedHere;
    m_progress->setVisible(working);
    m_cancel->setVisible(working);
    // The label depends on three things: whether a brief exists, whether it is stale, and whether
    // the last attempt here failed.
    m_suggest->setText(qtext(suggestButtonLabel(brief.has_value(), stale, failedHere)));
    // canSuggest decides enablement from these conditions, including whether any preparation
    // source exists at all.
    m_suggest->setEnabled(canSuggest(SuggestConditions {
        .ready = m_model.ready(),
        .isDemo = state.isDemo,
        .callEngaged = m_model.live().engaged(),
        .cloudBusy = m_model.cloudBusy(),
        .evaluationRunning = m_model.evaluation().running(),
        .hasPreparationSources = hasSources,
        .phase = state.phase,
    }));

    // %1 receives the profile clause only when a consultant profile exists, giving "…typed notes,
    // plus your expertise profile. Captured…". Without a profile the empty argument gives "…typed
    // notes. Captured…".
    m_uses->setText(
        QStringLiteral("Uses the company name, opportunity title, lead brief and typed "
                       "notes%1. Captured audio and transcripts stay out of this "
                       "request. The first question can open your next call.")
            .arg(hasProfile ? QStringLiteral(", plus your expertise profile") : QString()));
    // The cost line is built from the largest reservation the AI policy allows for this provider
    // and model at the current wall-clock time.
    const std::string model = m_model.providerModel();
    m_cost->setText(QString::fromStdString(preparationCostLine(m_model.provider(), model,
        maxPrepareReservation(
            m_model.ai().policy(), m_model.provider(), model, m_model.wallClock().now()))));

    const std::optional<std::string> status = prepare.status();
    // The status shows only for this opportunity's attempt, and it turns orange when that attempt
    // failed. The text is updated only while the label is visible, so a hidden label may still
    // hold an older text.
    m_status->setVisible(attemptedHere && status.has_value());
    if (attemptedHere && status) {
        m_status->setText(QString::fromStdString(*status));
        m_status->setTint(prepare.failed() ? Tint::orange : Tint::secondary);
    }
    m_stale->setVisible(stale);
    showBrief(brief, stale, hasProfile, hasSources);
}

// m_shownBrief is a double optional. An empty outer value means nothing has been drawn yet, so the
// first call always builds, even when the brief itself is nullopt.
void PrepareQuestionsSection::showBrief(
    const std::optional<PrepareBrief>& brief, bool stale, bool hasProfile, bool hasSources)
{
    if (m_shownBrief && *m_shownBrief == brief && m_shownStale == stale
        && m_shownProfile == hasProfile && m_shownSources == hasSources)
        return;
    m_shownBrief = brief;
    m_shownStale = stale;
    m_shownProfile = hasProfile;
    m_shownSources = hasSources;
    // Removes the previous rows before the new ones are added.
    deleteLayoutItems(*m_block);
    QWidget* card = this;

    // With no brief, a stale state leaves the block empty beside the stale notice. Otherwise the
    // hint asks for sources first, or for a suggestion when sources already exist.
    if (!brief) {
        if (stale)
            return;
        auto* hint = new TintedLabel(!hasSources
                ? QStringLiteral("Add a lead brief or a note below, then ask for questions to "
                                 "open the call with.")
                : QStringLiteral("Ask for questions to open the call with, built on what your "
                                 "brief already says."),
            TextRole::control(), Tint::secondary, card);
        hint->setObjectName(QStringLiteral("prepare.hint"));
        hint->setWrapping(true);
        m_block->addWidget(hint);
        return;
    }

    // A brief with no questions still shows the fit and watch sections below, headed by this line.
    if (brief->questions.empty()) {
        auto* none = new TintedLabel(
            QStringLiteral("No suggested question holds against your current brief."),
            TextRole::control(), Tint::secondary, card);
        none->setObjectName(QStringLiteral("prepare.noQuestions"));
        m_block->addWidget(none);
    }
    // Hairlines go between question rows, not before the first. One more follows the last row to
    // set off the fit section.
    bool first = true;
    for (const OpeningQuestion& question : brief->questions) {
        if (!first)
            m_block->addWidget(new Hairline(Qt::Horizontal, card));
        first = false;
        auto* row = new QWidget(card);
        // Each row is named after its question id, for example prepare.question.q1.
        row->setObjectName(
            QStringLiteral("prepare.question.%1").arg(QString::fromStdString(question.id)));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(Spacing::snug);
        stack->addWidget(new Eyebrow(qtext(displayTitle(question.checkpoint)), row));
        auto* text = new TintedLabel(
            QString::fromStdString(question.text), AppType::heading(21), Tint::ink, row);
        text->setObjectName(QStringLiteral("text"));
        text->setWrapping(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(text);
        auto* learns = new TintedLabel(
            QStringLiteral("What this learns: %1").arg(QString::fromStdString(question.learns)),
            TextRole::footnote(), Tint::secondary, row);
        learns->setWrapping(true);
        stack->addWidget(learns);
        // A tooltip is set only when citationHelp returns text for the question's references.
        if (const std::optional<std::string> help = citationHelp(question.refs))
            // Tooltips read markup; quotes from the brief go in as escaped plain text.
            row->setToolTip(Qt::convertFromPlainText(QString::fromStdString(*help)));
        m_block->addWidget(row);
    }
    m_block->addWidget(new Hairline(Qt::Horizontal, card));

    auto* fit = new QWidget(card);
    fit->setObjectName(QStringLiteral("prepare.fit"));
    auto* fitStack = new QVBoxLayout(fit);
    fitStack->setContentsMargins(0, 0, 0, 0);
    fitStack->setSpacing(Spacing::labelToField);
    fitStack->addWidget(new TintedLabel(
        QStringLiteral("Likely fit"), TextRole::control(QFont::DemiBold), Tint::ink, fit));
    // The verdict pill needs both a consultant profile now and a profile digest in the brief. A
    // brief without a digest shows the Settings hint even if a profile exists.
    if (hasProfile && brief->profileDigest) {
        auto* pill = new StatusPill(
            qtext(fitPillText(brief->likelyFit.verdict)), fitTint(brief->likelyFit.verdict), fit);
        pill->setObjectName(QStringLiteral("prepare.fitPill"));
        fitStack->addWidget(pill, 0, Qt::AlignLeft);
        // The explanation under the pill is added only when the brief carries one.
        if (!brief->likelyFit.text.empty()) {
            auto* text = new TintedLabel(
                QString::fromStdString(brief->likelyFit.text), TextRole::control(), Tint::ink, fit);
            text->setObjectName(QStringLiteral("prepare.fitText"));
            text->setWrapping(true);
            fitStack->addWidget(text);
        }
    } else {
        auto* hint = new TintedLabel(
            QStringLiteral("Add your expertise in Settings to see the likely fit"),
            TextRole::footnote(), Tint::secondary, fit);
        hint->setObjectName(QStringLiteral("prepare.fitHint"));
        fitStack->addWidget(hint);
    }
    m_block->addWidget(fit);

    // The whole "Watch for" section is omitted when the brief lists nothing to watch.
    if (!brief->watchFor.empty()) {
        auto* watch = new QWidget(card);
        watch->setObjectName(QStringLiteral("prepare.watch"));
        auto* watchStack = new QVBoxLayout(watch);
        watchStack->setContentsMargins(0, 0, 0, 0);
        watchStack->setSpacing(Spacing::labelToField);
        watchStack->addWidget(new TintedLabel(
            QStringLiteral("Watch for"), TextRole::control(QFont::DemiBold), Tint::ink, watch));
        for (const std::string& item : brief->watchFor) {
            auto* text = new TintedLabel(
                QString::fromStdString(item), TextRole::control(), Tint::ink, watch);
            text->setWrapping(true);
            watchStack->addWidget(
                symbolRow(Symbol::exclamationmarkCircle, Tint::orange, text, watch));
        }
        m_block->addWidget(watch);
    }
}

} // namespace norvail

#include "moc_prepare_questions_section.cpp"
