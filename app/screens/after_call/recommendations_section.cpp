/*
 * Builds the after-call recommendations section and the sheet for reviewing one recommendation.
 * The section shows a header, an update button with its status, scope and stale notices, and one
 * card per recommendation in the current insights. Its refresh runs on many model and controller
 * signals but rebuilds the cards only when the insights differ from those last shown. Each card's
 * review button opens a RecommendationReviewView. There the consultant edits the approach, human
 * review, value hypothesis and validation texts. Saving checks that the record has not moved on
 * since the sheet opened, then sends a Discovery command and, on success, switches to the record
 * page and closes.
 */
#include "app/screens/after_call/recommendations_section.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/disclosure.h"
#include "app/design/labeled_field.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/after_call/section_widgets.h"
#include "app/screens/coach/plain_text.h"
#include "core/presentation/after_call_rules.h"
#include "core/provider/ai_provider.h"
#include "core/review/current_record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

// Builds a card for one recommendation, without its review button, which rebuildCards adds later.
// The object name carries the recommendation id so each card can be told apart. The alternatives
// line appears only when there are alternatives, and the sources disclosure holds one label per
// ref, so an empty refs list leaves it empty.
QWidget* recommendationCard(const Recommendation& recommendation, QWidget* parent)
{
    auto* card = new Surface(parent);
    card->setObjectName(QStringLiteral("recommendation.%1").arg(qtext(recommendation.id)));
    QVBoxLayout* column = card->contentLayout();
    column->setSpacing(Spacing::recommendation);
    column->addWidget(
        new StatusPill(QStringLiteral("Proposed approach \u00b7 validate before committing"),
            Tint::orange, card),
        0, Qt::AlignLeading);
    auto* title = selectableLabel(qtext(recommendation.title), TextRole::sectionTitle(), card);
    title->setObjectName(QStringLiteral("recommendation.title"));
    column->addWidget(title);
    column->addWidget(selectableLabel(qtext(recommendation.approach), AppType::body(), card));
    column->addWidget(
        selectableLabel(QStringLiteral("Human review: ") + qtext(recommendation.humanReview),
            TextRole::control(), card));
    column->addWidget(
        wrappedLabel(QStringLiteral("Value hypothesis: ") + qtext(recommendation.valueHypothesis),
            TextRole::control(), Tint::secondary, card));
    column->addWidget(
        selectableLabel(QStringLiteral("Next validation: ") + qtext(recommendation.validation),
            TextRole::control(), card));
    if (!recommendation.alternatives.empty()) {
        auto* alternatives = wrappedLabel(qtext(alternativesLine(recommendation.alternatives)),
            TextRole::footnote(), Tint::secondary, card);
        alternatives->setObjectName(QStringLiteral("recommendation.alternatives"));
        column->addWidget(alternatives);
    }
    auto* sources = new Disclosure(QStringLiteral("Supporting sources"), card);
    // The list is created with no parent and handed to the disclosure through setContent.
    auto* list = new QWidget;
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 0, 0);
    for (const SourceRef& cited : recommendation.refs)
        lines->addWidget(
            selectableLabel(qtext(supportingSourceLine(cited)), TextRole::footnote(), list));
    sources->setContent(list);
    column->addWidget(sources);
    return card;
}

} // namespace

// --- Review sheet ---

RecommendationReviewView::RecommendationReviewView(
    AppModel& model, Recommendation recommendation, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_recommendation(std::move(recommendation))
    , m_revision(model.state()->acceptedRevision)
{
    QVBoxLayout* column
        = sheetColumn(*this, QStringLiteral("sheet.recommendationReview"), 650, 30, 18);
    column->addWidget(new TintedLabel(
        QStringLiteral("Review the proposed approach."), TextRole::sheetTitle(), Tint::ink, this));
    column->addWidget(wrappedLabel(QStringLiteral("A suggested use case is a hypothesis, not a "
                                                  "validated outcome. Edit it before adding it to "
                                                  "your discovery record."),
        TextRole::control(), Tint::secondary, this));
    // Each call adds a prefilled field to the column in call order, so the four fields below
    // appear in that order. Every edit re-runs refresh, keeping the save button's enabled state
    // current.
    const auto field
        = [this, column](const QString& label, const std::string& text, const QString& name) {
              auto* edit = new LabeledField(label, this);
              edit->setObjectName(name);
              edit->setText(qtext(text));
              column->addWidget(edit);
              connect(edit, &LabeledField::textChanged, this, &RecommendationReviewView::refresh);
              return edit;
          };
    m_approach = field(QStringLiteral("Approach"), m_recommendation.approach,
        QStringLiteral("recommendationReview.approach"));
    m_review = field(QStringLiteral("Human review"), m_recommendation.humanReview,
        QStringLiteral("recommendationReview.humanReview"));
    m_value = field(QStringLiteral("Value hypothesis"), m_recommendation.valueHypothesis,
        QStringLiteral("recommendationReview.value"));
    m_validation = field(QStringLiteral("Proposed validation"), m_recommendation.validation,
        QStringLiteral("recommendationReview.validation"));

    // Only the second widget of the returned pair, the save button, is kept here.
    m_save = sheetButtons(*this, *column, QStringLiteral("Cancel"),
        QStringLiteral("recommendationReview.cancel"), QStringLiteral("Save as reviewed draft"),
        QStringLiteral("recommendationReview.save"))
                 .second;
    connect(m_save, &QPushButton::clicked, this, &RecommendationReviewView::save);
    // Run once so that save starts disabled when the approach or human review text arrives empty.
    refresh();
}

void RecommendationReviewView::refresh()
{
    // Only the approach and human review are required; the value and validation fields may be left
    // empty.
    m_save->setEnabled(!m_approach->text().isEmpty() && !m_review->text().isEmpty());
}

void RecommendationReviewView::save()
{
    // The same checks as refresh are repeated here, and m_saving blocks a second send while one is
    // still awaiting its result.
    if (m_saving || m_approach->text().isEmpty() || m_review->text().isEmpty())
        return;
    // The record is built from the state read now; the engine applies it to the state current
    // when the command arrives.
    const std::shared_ptr<const OpportunityState> state = m_model.state();
    // m_revision was read when the sheet opened. If the accepted revision has changed since, or
    // the state no longer supports the cited refs, the sheet reports changedText through the model
    // and closes without sending.
    if (state->acceptedRevision != m_revision || !supports(*state, m_recommendation.refs)) {
        m_model.setError(std::string(changedText));
        reject();
        return;
    }
    // The record combines the state's current discovery, the four edited texts and the wall-clock
    // time at the moment of saving.
    DiscoveryRecord record = reviewedDiscoveryRecord(state->discovery, m_recommendation,
        RecommendationReview { m_approach->text().toStdString(), m_review->text().toStdString(),
            m_value->text().toStdString(), m_validation->text().toStdString() },
        m_model.wallClock().now());
    m_saving = true;
    // The sheet goes in as a QPointer so the coroutine can tell, after the await, whether the
    // sheet still exists.
    launch([](QPointer<RecommendationReviewView> sheet, AppModel* model,
               DiscoveryRecord written) -> QCoro::Task<> {
        auto sending = model->send(commands::Discovery { std::move(written) });
        const bool applied = co_await sending;
        // If the sheet was destroyed while the send was pending, nothing further happens: the page
        // is not switched.
        if (!sheet)
            co_return;
        // m_saving is cleared whatever the outcome, so after a failed send the consultant can
        // press save again.
        sheet->m_saving = false;
        if (!applied)
            co_return;
        model->setPage(WorkspacePage::record);
        // The sheet is checked again because setPage runs between the first check and accept.
        if (sheet)
            sheet->accept();
    }(this, &m_model, std::move(record)));
}

// --- Section ---

RecommendationsSection::RecommendationsSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.recommendations"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::cardSections);

    auto* header = new QHBoxLayout;
    header->addWidget(new TintedLabel(
        QStringLiteral("Recommendations"), TextRole::blockTitle(), Tint::ink, this));
    header->addStretch();
    auto* openRecord = actionButton(QStringLiteral("Open full record \u2192"), ButtonKind::plain,
        QStringLiteral("recommendations.openRecord"), this);
    openRecord->setFont(TextRole::footnote());
    tint(*openRecord, Tint::blue);
    header->addWidget(openRecord);
    column->addLayout(header);
    column->addWidget(wrappedLabel(QStringLiteral("Start from the work, preserve human review, and "
                                                  "validate the value before promising it."),
        TextRole::control(), Tint::secondary, this));

    auto* updateRow = new QHBoxLayout;
    m_update
        = actionButton({}, ButtonKind::primary, QStringLiteral("recommendations.update"), this);
    m_status = wrappedLabel({}, TextRole::footnote(), Tint::secondary, this);
    m_status->setObjectName(QStringLiteral("recommendations.status"));
    updateRow->addWidget(m_update);
    updateRow->addWidget(m_status, 1);
    column->addLayout(updateRow);
    m_scope = wrappedLabel({}, TextRole::caption(), Tint::secondary, this);
    m_scope->setObjectName(QStringLiteral("recommendations.scope"));
    column->addWidget(m_scope);
    m_stale = wrappedLabel(QStringLiteral("Earlier recommendations need a fresh review because the "
                                          "evidence changed."),
        TextRole::control(), Tint::orange, this);
    m_stale->setObjectName(QStringLiteral("recommendations.stale"));
    column->addWidget(m_stale);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(Spacing::cardSections);
    column->addLayout(m_cards);

    connect(openRecord, &QPushButton::clicked, this,
        [this] { m_model.setPage(WorkspacePage::record); });
    connect(m_update, &QPushButton::clicked, this,
        [this] { m_model.analyzeNotes(NotesAnalysis::withSavedTranscripts); });
    // refresh listens to four model signals and to the changed signal of four controllers, so the
    // button, status, scope and cards follow any of them.
    for (const auto signal : { &AppModel::stateChanged, &AppModel::cloudStartingChanged,
             &AppModel::selectedProviderChanged, &AppModel::consultantProfileChanged })
        connect(&m_model, signal, this, &RecommendationsSection::refresh);
    connect(&m_model.ai(), &AnalysisController::changed, this, &RecommendationsSection::refresh);
    connect(&m_model.drafts(), &DraftController::changed, this, &RecommendationsSection::refresh);
    connect(
        &m_model.prepare(), &PrepareController::changed, this, &RecommendationsSection::refresh);
    connect(&m_model.live(), &LiveCallController::changed, this, &RecommendationsSection::refresh);
    // This first refresh fills in the texts and builds the first cards.
    refresh();
}

void RecommendationsSection::refresh()
{
    const OpportunityState& state = *m_model.state();
    const bool busy = m_model.cloudBusy();
    // While the cloud is busy, the button shows progress; otherwise it names the selected
    // provider.
    setTextIfChanged(*m_update,
        busy ? QStringLiteral("Updating\u2026")
             : QStringLiteral("Update recommendations with %1")
                   .arg(qtext(displayName(m_model.provider()))));
    // Updating needs a real opportunity, no cloud work in progress and at least one latest source.
    m_update->setEnabled(!state.isDemo && !busy && !m_model.derived().latestSources().empty());
    m_status->setText(state.isDemo
            ? QStringLiteral("Demo advice is fictional. A real opportunity can use your selected "
                             "provider.")
            : qtext(m_model.ai().status()));
    // The scope line is hidden for the demo and while a live call is engaged.
    const bool showScope = !state.isDemo && !m_model.live().engaged();
    m_scope->setVisible(showScope);
    if (showScope)
        m_scope->setText(qtext(recommendationScopeLine(m_model.hasConsultantProfile())));

    const std::optional<InsightBundle>& insights = m_model.derived().currentInsights();
    // The stale notice appears when the state still holds insights but the derived current
    // insights are empty. In that case the earlier recommendations no longer count as current.
    m_stale->setVisible(!insights && state.insights.has_value());
    // Cards are rebuilt only on a change. For example, a stateChanged that leaves the insights
    // equal keeps the existing cards and their buttons. When the insights become empty, the old
    // cards are removed and none are built.
    if (!m_shownInsights || *m_shownInsights != insights) {
        m_shownInsights = insights;
        rebuildCards(insights);
    }
}

void RecommendationsSection::rebuildCards(const std::optional<InsightBundle>& insights)
{
    // All earlier cards are removed first, so the layout holds exactly one card per recommendation
    // afterward.
    deleteLayoutItems(*m_cards);
    if (!insights)
        return;
    for (const Recommendation& recommendation : insights->recommendations) {
        QWidget* card = recommendationCard(recommendation, this);
        auto* reviewButton = actionButton(QStringLiteral("Review this approach"),
            ButtonKind::secondary, QStringLiteral("recommendation.review"), card);
        // The cast holds because recommendationCard always builds a Surface.
        static_cast<Surface*>(card)->contentLayout()->addWidget(reviewButton, 0, Qt::AlignLeading);
        // The recommendation is captured by value, so the button keeps its own copy even after the
        // insights are replaced.
        connect(reviewButton, &QPushButton::clicked, this,
            [this, recommendation] { review(recommendation); });
        m_cards->addWidget(card);
    }
}

void RecommendationsSection::review(const Recommendation& recommendation)
{
    // Only one review sheet is open at a time. Pressing review for the recommendation already open
    // keeps that sheet, while a different recommendation rejects the open sheet before a new one
    // opens.
    if (m_reviewing) {
        if (m_reviewing->recommendation().id == recommendation.id)
            return;
        m_reviewing->reject();
    }
    // The sheet is parented to the window rather than the section and shown with open().
    auto* sheet = new RecommendationReviewView(m_model, recommendation, window());
    m_reviewing = sheet;
    sheet->open();
}

} // namespace norvail

#include "moc_recommendations_section.cpp"
