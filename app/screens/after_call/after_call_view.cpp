/*
 * Builds the "After the call" page as a column of section cards, each a child widget that
 * refreshes itself from the `AppModel`'s signals. The call notes, discovery focus, hypothesis and
 * exports sections recompute on `stateChanged`, and the call notes section also recomputes on a
 * few other signals. These sections rebuild or show and hide their widgets as the record changes.
 * The solution surfaces card is fixed text that never refreshes. The export buttons only ask the
 * model to prepare a draft; this page also previews the internal brief while its disclosure is
 * open.
 */
#include "app/screens/after_call/after_call_view.h"

#include "app/design/app_type.h"
#include "app/design/disclosure.h"
#include "app/design/eyebrow.h"
#include "app/design/metrics.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/status_pill.h"
#include "app/design/surface.h"
#include "app/design/text_editor.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/after_call/quotes_section.h"
#include "app/screens/after_call/recommendations_section.h"
#include "app/screens/after_call/record_draft_section.h"
#include "app/screens/after_call/section_widgets.h"
#include "app/screens/coach/coverage_row.h"
#include "app/screens/coach/lead_notes_view.h"
#include "app/screens/coach/plain_text.h"
#include "core/coaching/local_coach.h"
#include "core/presentation/after_call_rules.h"
#include "core/provider/ai_provider.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

// The focus card only shows the local question; its id is never stored.
class DisplayOnlyIDs final : public IdentifierSource {
public:
    // Every cue made through this source gets the same id, which works only because the cue is
    // thrown away after its text is shown.
    std::string next() override { return "focus"; }
};

} // namespace

AfterCallView::AfterCallView(AppModel& model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page.afterCall"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The order of the `addWidget` calls is the order of the cards on the page; the trailing
    // stretch keeps them packed at the top.
    column->setSpacing(Spacing::page);
    auto* heading = new PageHeading(QStringLiteral("After the call"),
        QStringLiteral("What you learned."),
        QStringLiteral("Notes first, then advice. Confirm the lead\u2019s quotes when you have a "
                       "moment. Moving the stage stays a separate decision."),
        this);
    heading->setObjectName(QStringLiteral("afterCall.heading"));
    column->addWidget(heading);
    column->addWidget(new CallNotesSection(model, this));
    column->addWidget(new RecordDraftSection(model, this));
    column->addWidget(new RecommendationsSection(model, this));
    column->addWidget(new DiscoveryFocusSection(model, this));
    column->addWidget(new HypothesisSection(model, this));
    column->addWidget(new SolutionSurfacesSection(this));
    column->addWidget(new QuotesToConfirmSection(model, this));
    column->addWidget(new RecordExportsSection(model, this));
    column->addStretch();
}

// --- Call notes ---

CallNotesSection::CallNotesSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.callNotes"));
    Surface* surface = sectionCard(*this, 16);
    QVBoxLayout* column = surface->contentLayout();
    auto* header = new QHBoxLayout;
    header->addWidget(
        new TintedLabel(QStringLiteral("Call notes"), TextRole::cardTitle(), Tint::ink, surface));
    header->addStretch();
    m_demoPill = new StatusPill(QStringLiteral("Fictional demo"), Tint::orange, surface);
    m_demoPill->setObjectName(QStringLiteral("callNotes.demo"));
    header->addWidget(m_demoPill);
    column->addLayout(header);
    column->addWidget(wrappedLabel(QStringLiteral("What the coach understood from the newest call, "
                                                  "each line grounded in the lead's quoted words "
                                                  "(hover to see them). Notes whose quotes were "
                                                  "corrected or disputed are hidden."),
        TextRole::control(), Tint::secondary, surface));
    m_notesSlot = new QVBoxLayout;
    m_notesSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_notesSlot);
    // Starts without text; `refresh` sets it to one of two messages.
    m_empty = wrappedLabel({}, TextRole::control(), Tint::secondary, surface);
    m_empty->setObjectName(QStringLiteral("callNotes.empty"));
    // The slot holds the empty message first; a notes view is appended after it when there is one.
    m_notesSlot->addWidget(m_empty);

    auto* exportRow = new QHBoxLayout;
    auto* exportButton = actionButton(QStringLiteral("Export call notes (Markdown)\u2026"),
        ButtonKind::secondary, QStringLiteral("callNotes.export"), surface);
    exportRow->addWidget(exportButton);
    exportRow->addWidget(
        wrappedLabel(QStringLiteral("Includes the labeled transcript of that call. "
                                    "No audio is stored or exported."),
            TextRole::caption(), Tint::secondary, surface),
        1);
    column->addLayout(exportRow);
    // The click only asks the model to export; the resulting draft is reviewed elsewhere before
    // saving.
    connect(exportButton, &QPushButton::clicked, this, [this] { m_model.exportCallNotes(); });

    // The empty message names the selected provider, and the notes view depends on whether a
    // consultant profile exists, so all three signals refresh it.
    for (const auto signal : { &AppModel::stateChanged, &AppModel::consultantProfileChanged,
             &AppModel::selectedProviderChanged })
        connect(&m_model, signal, this, &CallNotesSection::refresh);
    // A live call starting or ending changes which call's notes are latest.
    connect(&m_model.live(), &LiveCallController::changed, this, &CallNotesSection::refresh);
    refresh();
}

void CallNotesSection::refresh()
{
    m_demoPill->setVisible(m_model.state()->isDemo);
    const std::optional<CallNotes> notes = m_model.latestCallNotes();
    const bool hasProfile = m_model.hasConsultantProfile();
    // Notes without content are still shown when there is no consultant profile. For example,
    // empty notes with a profile give no view and the text "Nothing recorded for this call yet."
    const bool showNotes = notes.has_value() && (LeadNotesView::hasContent(*notes) || !hasProfile);
    if (showNotes) {
        // The view is rebuilt only when the notes or the profile flag differ from what it shows,
        // not on every signal.
        if (m_notesView == nullptr || m_shownNotes != notes || m_shownProfile != hasProfile) {
            // Deleting a null pointer does nothing, so the first build needs no check.
            delete m_notesView;
            m_notesView = new LeadNotesView(*notes, hasProfile, std::nullopt, this);
            m_notesView->setObjectName(QStringLiteral("callNotes.notes"));
            m_notesSlot->addWidget(m_notesView);
            m_shownNotes = notes;
            m_shownProfile = hasProfile;
        }
        m_empty->hide();
        return;
    }
    // Clearing the pointer and the shown notes forces a rebuild the next time notes appear, even
    // though `m_shownProfile` keeps its last value.
    delete m_notesView;
    m_notesView = nullptr;
    m_shownNotes.reset();
    // Notes that exist but have nothing to show get the first message; no notes at all get the
    // second, which names the provider.
    m_empty->setText(notes ? QStringLiteral("Nothing recorded for this call yet.")
                           : QStringLiteral("No call notes yet. They appear once a call with %1 "
                                            "coaching has produced a plan.")
                                 .arg(qtext(displayName(m_model.provider()))));
    m_empty->show();
}

// --- Discovery focus ---

DiscoveryFocusSection::DiscoveryFocusSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.focus"));
    Surface* surface = sectionCard(*this, 18);
    QVBoxLayout* column = surface->contentLayout();
    column->addWidget(new Eyebrow(QStringLiteral("Discovery focus"), surface));
    auto* focusBlock = new QVBoxLayout;
    focusBlock->setSpacing(Spacing::related);
    m_focus = selectableLabel({}, TextRole::sectionTitle(), surface);
    m_focus->setObjectName(QStringLiteral("focus.text"));
    m_why = wrappedLabel({}, AppType::body(), Tint::secondary, surface);
    m_why->setObjectName(QStringLiteral("focus.why"));
    focusBlock->addWidget(m_focus);
    focusBlock->addWidget(m_why);
    column->addLayout(focusBlock);
    for (const Checkpoint checkpoint :
        { Checkpoint::workflow, Checkpoint::pain, Checkpoint::ownership, Checkpoint::assistance,
            Checkpoint::importance, Checkpoint::commitment })
        column->addWidget(new CoverageRow(m_model, checkpoint, surface));
    connect(&m_model, &AppModel::stateChanged, this, &DiscoveryFocusSection::refresh);
    refresh();
}

void DiscoveryFocusSection::refresh()
{
    // A fresh id source for each refresh; the cue it makes lives only for this call.
    DisplayOnlyIDs ids;
    // The candidate depends on the wall clock, but it is recomputed only when the record state
    // changes.
    const std::optional<Cue> cue = LocalCoach::candidate(
        *m_model.state(), std::nullopt, false, m_model.wallClock().now(), ids);
    if (cue) {
        setTextIfChanged(*m_focus, qtext(cue->text));
        m_why->setText(qtext(cue->why));
        // The explanation line is hidden when the cue gives no reason.
        m_why->setVisible(!cue->why.empty());
    } else {
        // Used when the local coach has no candidate question.
        setTextIfChanged(
            *m_focus, QStringLiteral("Review the evidence, then agree on a bounded validation."));
        m_why->hide();
    }
}

// --- Hypothesis ---

HypothesisSection::HypothesisSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.hypothesis"));
    Surface* surface = sectionCard(*this, 16);
    QVBoxLayout* column = surface->contentLayout();
    column->addWidget(new Eyebrow(QStringLiteral("A hypothesis to validate"), surface));

    m_withPain = new QWidget(surface);
    m_withPain->setObjectName(QStringLiteral("hypothesis.test"));
    auto* pain = new QVBoxLayout(m_withPain);
    pain->setContentsMargins(0, 0, 0, 0);
    pain->setSpacing(Spacing::cardRows);
    pain->addWidget(new TintedLabel(
        QStringLiteral("A smaller first test."), TextRole::sectionTitle(), Tint::ink, m_withPain));
    m_evidence = selectableLabel({}, AppType::body(), m_withPain);
    m_evidence->setObjectName(QStringLiteral("hypothesis.evidence"));
    pain->addWidget(m_evidence);
    pain->addWidget(
        wrappedLabel(QStringLiteral("Identify one workflow step, compare assisted output "
                                    "with the existing process, and have the named "
                                    "reviewer assess quality and effort. Confirm "
                                    "permitted examples and a success signal before "
                                    "choosing a product."),
            TextRole::text(), Tint::secondary, m_withPain));
    pain->addWidget(new StatusPill(QStringLiteral("Proposed validation \u00b7 not a savings claim"),
                        Tint::orange, m_withPain),
        0, Qt::AlignLeading);
    column->addWidget(m_withPain);

    m_withoutPain = new QWidget(surface);
    m_withoutPain->setObjectName(QStringLiteral("hypothesis.uncover"));
    auto* none = new QVBoxLayout(m_withoutPain);
    none->setContentsMargins(0, 0, 0, 0);
    none->setSpacing(Spacing::cardRows);
    auto* first
        = new TintedLabel(QStringLiteral("First, uncover a specific friction worth improving."),
            TextRole::sectionTitle(), Tint::ink, m_withoutPain);
    first->setWrapping(true);
    none->addWidget(first);
    none->addWidget(
        wrappedLabel(QStringLiteral("A product name is not enough evidence to recommend a "
                                    "solution."),
            AppType::body(), Tint::secondary, m_withoutPain));
    column->addWidget(m_withoutPain);

    connect(&m_model, &AppModel::stateChanged, this, &HypothesisSection::refresh);
    refresh();
}

void HypothesisSection::refresh()
{
    const Claim* pain = firstPainClaim(m_model.derived().draftClaims());
    // Exactly one of the two blocks is visible: the test proposal when there is a pain claim among
    // the draft claims, the prompt to uncover friction otherwise.
    m_withPain->setVisible(pain != nullptr);
    m_withoutPain->setVisible(pain == nullptr);
    // Without a pain claim, the evidence label keeps its old text, hidden with its block.
    if (pain != nullptr)
        setTextIfChanged(
            *m_evidence, QStringLiteral("Current evidence: \u201c%1\u201d").arg(qtext(pain->text)));
}

// --- Solution surfaces ---

SolutionSurfacesSection::SolutionSurfacesSection(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("afterCall.surfaces"));
    Surface* surface = sectionCard(*this, 17);
    QVBoxLayout* column = surface->contentLayout();
    column->addWidget(new Eyebrow(
        QStringLiteral("Solution surfaces \u00b7 exploration, not a selected solution"), surface));
    // A fixed list with no tie to the model, so this card has no refresh.
    const std::pair<QString, QString> surfaces[] = {
        { QStringLiteral("Interactive assistance"),
            QStringLiteral("A person works directly with an assistant.") },
        { QStringLiteral("Delegated work"),
            QStringLiteral("A bounded task returns a result for human review.") },
        { QStringLiteral("Embedded application / API"),
            QStringLiteral("Assistance belongs inside an existing workflow or product.") },
        { QStringLiteral("Software development"),
            QStringLiteral("The bottleneck is in implementation, testing or maintenance.") },
    };
    for (const auto& [name, detail] : surfaces) {
        auto* item = new QVBoxLayout;
        item->setSpacing(Spacing::snug);
        item->addWidget(new TintedLabel(name, TextRole::text(QFont::DemiBold), Tint::ink, surface));
        item->addWidget(wrappedLabel(detail, TextRole::control(), Tint::secondary, surface));
        column->addLayout(item);
    }
    column->addWidget(
        wrappedLabel(QStringLiteral("Validate capability, data access, review, ongoing "
                                    "operation and who pays for usage separately."),
            TextRole::footnote(), Tint::secondary, surface));
}

// --- Exports ---

RecordExportsSection::RecordExportsSection(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("afterCall.exports"));
    Surface* surface = sectionCard(*this, 16);
    QVBoxLayout* column = surface->contentLayout();
    auto* header = new QHBoxLayout;
    header->addWidget(
        new TintedLabel(QStringLiteral("Exports"), TextRole::cardTitle(), Tint::ink, surface));
    header->addStretch();
    auto* stage = actionButton(QStringLiteral("Stage decision \u2192"), ButtonKind::plain,
        QStringLiteral("exports.stage"), surface);
    stage->setFont(TextRole::footnote());
    tint(*stage, Tint::blue);
    header->addWidget(stage);
    column->addLayout(header);
    column->addWidget(
        wrappedLabel(QStringLiteral("Built from confirmed evidence only. You preview and "
                                    "edit the exact text before saving."),
            TextRole::footnote(), Tint::secondary, surface));

    auto* buttons = new QHBoxLayout;
    auto* internal = actionButton(QStringLiteral("Export internal brief"), ButtonKind::secondary,
        QStringLiteral("exports.internal"), surface);
    auto* customer = actionButton(QStringLiteral("Export customer recap"), ButtonKind::secondary,
        QStringLiteral("exports.customer"), surface);
    auto* json = actionButton(
        QStringLiteral("Export JSON"), ButtonKind::plain, QStringLiteral("exports.json"), surface);
    tint(*json, Tint::blue);
    buttons->addWidget(internal);
    buttons->addWidget(customer);
    buttons->addWidget(json);
    buttons->addStretch();
    column->addLayout(buttons);

    m_disclosure = new Disclosure(QStringLiteral("Preview reviewed Markdown"), surface);
    m_disclosure->setObjectName(QStringLiteral("exports.preview"));
    // Made without a parent; `setContent` places it inside the disclosure.
    m_preview = new TextEditor;
    m_preview->setObjectName(QStringLiteral("exports.previewText"));
    m_preview->setReadOnly(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    m_preview->setFont(fixed);
    m_preview->setMinimumHeight(240);
    m_disclosure->setContent(m_preview);
    column->addWidget(m_disclosure);

    // Only changes the workspace page; it moves no stage.
    connect(stage, &QPushButton::clicked, this, [this] { m_model.setPage(WorkspacePage::stage); });
    connect(internal, &QPushButton::clicked, this,
        [this] { m_model.exportBrief(BriefAudience::internal, BriefFile::markdown); });
    connect(customer, &QPushButton::clicked, this,
        [this] { m_model.exportBrief(BriefAudience::customer, BriefFile::markdown); });
    // The JSON export is always built for the internal audience, so this button passes internal
    // too.
    connect(json, &QPushButton::clicked, this,
        [this] { m_model.exportBrief(BriefAudience::internal, BriefFile::json); });
    connect(&m_model, &AppModel::stateChanged, this, &RecordExportsSection::refresh);
    // Opening the disclosure refreshes it, so the preview shows the brief as it stands at that
    // moment.
    connect(m_disclosure, &Disclosure::expandedChanged, this, &RecordExportsSection::refresh);
    refresh();
}

void RecordExportsSection::refresh()
{
    // The brief is only built while someone can see it.
    if (!m_disclosure->expanded())
        return;
    // The preview always shows the internal Markdown brief from the derived cache, whichever
    // export button was pressed.
    const QString text = qtext(m_model.derived().internalBriefMarkdown());
    // Unchanged text is not set again, which would reset the selection and scroll position in the
    // preview.
    if (m_preview->toPlainText() != text)
        m_preview->setPlainText(text);
}

} // namespace norvail

#include "moc_after_call_view.cpp"
