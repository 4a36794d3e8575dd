/*
 * Builds the record page as five cards: opportunity details, people, next steps, the discovery
 * fields with open questions and disposition, and the validation fields. The page holds working
 * copies loaded by load() from the model's current opportunity: m_record, m_validation, m_company
 * and m_title. Edits change only these copies, and each save button sends one command built from
 * them in the background. m_loading silences the change handlers while load() pushes values into
 * the widgets, so filling a field never writes back. The lapse notes under fields and entries are
 * recomputed against the saved record evidence on each edit and on each model state change.
 */
#include "app/screens/record/opportunity_detail_view.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/labeled_field.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/picker.h"
#include "app/design/plain_text.h"
#include "app/design/scheme_follower.h"
#include "app/design/surface.h"
#include "app/design/symbol.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/record/lapsed_note.h"
#include "core/presentation/lapse_marks.h"
#include "core/presentation/opportunity_name_rule.h"
#include "core/presentation/picker_labels.h"
#include "core/record/record_field_key.h"
#include "core/review/current_record.h"
#include "core/review/field_refs_keeping.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace norvail {

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Replaces a line edit's text only when it differs, so the cursor stays where it is.
void showText(QLineEdit* edit, const std::string& text)
{
    const QString shown = fromStd(text);
    if (edit->text() != shown)
        edit->setText(shown);
}

QLineEdit* entryEdit(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setObjectName(name);
    return edit;
}

// The icon is set through followScheme using the given palette's orange, so it is not fixed at
// construction.
QToolButton* removeButton(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(QStringLiteral("Remove"));
    button->setAccessibleName(QStringLiteral("Remove"));
    followScheme(*button, [button](const Palette& colors) {
        button->setIcon(SymbolIcon::icon(Symbol::minusCircle, 14, colors.orange()));
    });
    return button;
}

// Each table row binds a label, its record key and a pointer to a string member of
// DiscoveryRecord. One loop can then build, load, store and mark every field.
struct DiscoveryFieldRow {
    const char* label;
    std::string_view key;
    std::string DiscoveryRecord::*member;
};

// The table order is the order in which the fields appear on the page.
const DiscoveryFieldRow discoveryFieldRows[] = {
    { "Bounded workflow / use case", RecordFieldKey::useCase, &DiscoveryRecord::useCase },
    { "What AI would assist", RecordFieldKey::aiRole, &DiscoveryRecord::aiRole },
    { "Human review and exceptions", RecordFieldKey::humanReview, &DiscoveryRecord::humanReview },
    { "Tentative value and how to measure it", RecordFieldKey::valueHypothesis,
        &DiscoveryRecord::valueHypothesis },
    { "Assumptions still to validate (internal)", RecordFieldKey::assumptions,
        &DiscoveryRecord::assumptions },
    { "Likely surface: interactive, delegated, embedded/API, engineering, or non-AI",
        RecordFieldKey::solutionSurface, &DiscoveryRecord::solutionSurface },
    { "Operating requirements: data, permissions, audience, reviewer, retention, maintenance, "
      "payer",
        RecordFieldKey::operatingRequirements, &DiscoveryRecord::operatingRequirements },
};

// Same binding as DiscoveryFieldRow, but pointing into ValidationRecord.
struct ValidationFieldRow {
    const char* label;
    std::string_view key;
    std::string ValidationRecord::*member;
};

const ValidationFieldRow validationFieldRows[] = {
    { "Scope / exclusions", RecordFieldKey::scope, &ValidationRecord::scope },
    { "Permitted representative inputs", RecordFieldKey::permittedInputs,
        &ValidationRecord::permittedInputs },
    { "Outcome owner", RecordFieldKey::owner, &ValidationRecord::owner },
    { "Human reviewer", RecordFieldKey::reviewer, &ValidationRecord::reviewer },
    { "Success criteria and measurement", RecordFieldKey::successCriteria,
        &ValidationRecord::successCriteria },
    { "Agreed validation activity / commitment", RecordFieldKey::agreedActivity,
        &ValidationRecord::agreedActivity },
    { "Reviewed findings", RecordFieldKey::findings, &ValidationRecord::findings },
    { "Limits / sample size / remaining uncertainty", RecordFieldKey::limitations,
        &ValidationRecord::limitations },
    { "Delivery scope and acceptance criteria", RecordFieldKey::deliveryScope,
        &ValidationRecord::deliveryScope },
    { "Proposed price/range or no-charge basis; who pays usage", RecordFieldKey::commercialBasis,
        &ValidationRecord::commercialBasis },
    { "Responsibilities, review and ongoing ownership", RecordFieldKey::responsibilities,
        &ValidationRecord::responsibilities },
    { "Approving role and decision path", RecordFieldKey::approvalPath,
        &ValidationRecord::approvalPath },
};

// The field and its lapse note, returned together so the caller can store both in its bindings.
struct FieldBlock {
    LabeledField* field;
    LapsedNote* note;
};

// A labelled field with its lapse note beneath it, 4 apart, added to `content`.
FieldBlock fieldBlock(const char* label, std::string_view key, QVBoxLayout* content, QWidget* card)
{
    auto* block = new QWidget(card);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(Spacing::tight);
    auto* field = new LabeledField(QString::fromUtf8(label), block);
    field->setObjectName(QStringLiteral("record.field.%1").arg(qtext(key)));
    auto* note = new LapsedNote(block);
    note->setObjectName(QStringLiteral("record.lapse.%1").arg(qtext(key)));
    stack->addWidget(field);
    stack->addWidget(note);
    content->addWidget(block);
    return { field, note };
}

// Starts the model's send as a coroutine through launch and returns at once. The lambda captures
// nothing, so the model pointer and the moved command travel as parameters, which the coroutine
// frame keeps alive. The send is awaited but its result is not inspected here.
void sendInBackground(AppModel& model, Command command)
{
    launch([](AppModel* target, Command sent) -> QCoro::Task<> {
        auto sending = target->send(std::move(sent));
        co_await sending;
    }(&model, std::move(command)));
}

} // namespace

OpportunityDetailView::OpportunityDetailView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("screen.record"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    column->addWidget(new PageHeading(QStringLiteral("People, commitments and a credible path"),
        QStringLiteral("Turn clarity into a next step."),
        QStringLiteral("Keep proposed actions separate from agreement, validation and commercial "
                       "readiness."),
        this));
    column->addWidget(buildDetails());
    column->addWidget(buildPeople());
    column->addWidget(buildNextSteps());
    column->addWidget(buildUseCase());
    column->addWidget(buildValidation());
    column->addStretch();
    // Only stateChanged is wired; the first load happens in showEvent.
    connect(&m_model, &AppModel::stateChanged, this, &OpportunityDetailView::stateChanged);
}

QWidget* OpportunityDetailView::buildDetails()
{
    auto* card = new Surface(this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::group);
    content->addWidget(new TintedLabel(
        QStringLiteral("Opportunity details"), TextRole::sectionTitle(), Tint::ink, card));
    m_companyField = new LabeledField(QStringLiteral("Company"), card);
    m_companyField->setObjectName(QStringLiteral("record.company"));
    m_titleField = new LabeledField(QStringLiteral("Workflow / opportunity"), card);
    m_titleField->setObjectName(QStringLiteral("record.title"));
    content->addWidget(m_companyField);
    content->addWidget(m_titleField);
    m_nameNote = new TintedLabel({}, TextRole::footnote(), Tint::orange, card);
    m_nameNote->setObjectName(QStringLiteral("record.nameNote"));
    m_nameNote->setWrapping(true);
    m_nameNote->hide();
    content->addWidget(m_nameNote);
    auto* save = new QPushButton(QStringLiteral("Save details"), card);
    save->setObjectName(QStringLiteral("record.saveDetails"));
    setButtonKind(*save, ButtonKind::secondary);
    content->addWidget(save, 0, Qt::AlignLeft);
    // textChanged also fires from setText during load. The copy is taken only outside loading, but
    // the length note refreshes either way.
    connect(m_companyField, &LabeledField::textChanged, this, [this](const QString& text) {
        if (!m_loading)
            m_company = text.toStdString();
        refreshNameNote();
    });
    connect(m_titleField, &LabeledField::textChanged, this, [this](const QString& text) {
        if (!m_loading)
            m_title = text.toStdString();
        refreshNameNote();
    });
    connect(save, &QPushButton::clicked, this, &OpportunityDetailView::saveDetails);
    return card;
}

QWidget* OpportunityDetailView::buildPeople()
{
    auto* card = new Surface(this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::recordRows);
    auto* header = new QHBoxLayout;
    header->addWidget(new TintedLabel(
        QStringLiteral("People & ownership"), TextRole::sectionTitle(), Tint::ink, card));
    header->addStretch();
    auto* add = new QPushButton(QStringLiteral("Add person / role"), card);
    add->setObjectName(QStringLiteral("record.addPerson"));
    setButtonKind(*add, ButtonKind::secondary);
    header->addWidget(add);
    content->addLayout(header);
    m_peopleRows = new QVBoxLayout;
    m_peopleRows->setSpacing(Spacing::recordRows);
    content->addLayout(m_peopleRows);
    m_peopleHint = new TintedLabel(QStringLiteral("A role can be enough early on. Do not infer "
                                                  "purchase authority from a job title."),
        TextRole::control(), Tint::secondary, card);
    m_peopleHint->setObjectName(QStringLiteral("record.peopleHint"));
    m_peopleHint->setWrapping(true);
    content->addWidget(m_peopleHint);
    // The new person exists only in the working copy until the discovery record is saved. The row
    // gets the new last index.
    connect(add, &QPushButton::clicked, this, [this] {
        m_record.people.push_back(makeStakeholder(m_model.ids()));
        addPersonRow(m_record.people.size() - 1);
        refreshListHints();
    });
    return card;
}

QWidget* OpportunityDetailView::buildNextSteps()
{
    auto* card = new Surface(this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::cardSections);
    auto* header = new QHBoxLayout;
    header->addWidget(
        new TintedLabel(QStringLiteral("Next steps"), TextRole::sectionTitle(), Tint::ink, card));
    header->addStretch();
    auto* add = new QPushButton(QStringLiteral("Add next step"), card);
    add->setObjectName(QStringLiteral("record.addNextStep"));
    setButtonKind(*add, ButtonKind::secondary);
    header->addWidget(add);
    content->addLayout(header);
    m_stepRows = new QVBoxLayout;
    m_stepRows->setSpacing(Spacing::cardSections);
    content->addLayout(m_stepRows);
    auto* hint = new TintedLabel(QStringLiteral("An agreed discovery session is not a signed deal. "
                                                "Unknown dates, attendees and timezone stay "
                                                "unknown."),
        TextRole::footnote(), Tint::secondary, card);
    hint->setWrapping(true);
    content->addWidget(hint);
    // Unlike people, no refreshListHints call is needed here, since this card's hint is always
    // shown.
    connect(add, &QPushButton::clicked, this, [this] {
        m_record.nextSteps.push_back(makeNextStep(m_model.ids()));
        addNextStepRow(m_record.nextSteps.size() - 1);
    });
    return card;
}

QWidget* OpportunityDetailView::buildUseCase()
{
    auto* card = new Surface(this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::group);
    content->addWidget(new TintedLabel(
        QStringLiteral("Use case & value hypothesis"), TextRole::sectionTitle(), Tint::ink, card));
    // Handlers capture the index, not a reference into m_discoveryFields, because the vector grows
    // in this loop and may reallocate.
    for (const DiscoveryFieldRow& row : discoveryFieldRows) {
        const auto [field, note] = fieldBlock(row.label, row.key, content, card);
        m_discoveryFields.push_back(DiscoveryField { row.key, row.member, field, note });
        const std::size_t index = m_discoveryFields.size() - 1;
        connect(field, &LabeledField::textChanged, this, [this, index](const QString& text) {
            if (m_loading)
                return;
            const DiscoveryField& bound = m_discoveryFields[index];
            // Writes through the pointer-to-member, then re-marks just this field against the
            // saved evidence.
            m_record.*bound.member = text.toStdString();
            bound.note->setMark(discoveryFieldMark(
                m_model.derived().recordEvidence(), bound.key, m_record.*bound.member));
        });
    }

    auto* questions = new QWidget(card);
    auto* questionStack = new QVBoxLayout(questions);
    questionStack->setContentsMargins(0, 0, 0, 0);
    questionStack->setSpacing(Spacing::related);
    auto* questionHeader = new QHBoxLayout;
    questionHeader->addWidget(new TintedLabel(
        QStringLiteral("Open questions (internal)"), TextRole::footnote(), Tint::secondary, card));
    questionHeader->addStretch();
    auto* addQuestion = new QPushButton(QStringLiteral("Add question"), questions);
    addQuestion->setObjectName(QStringLiteral("record.addQuestion"));
    setButtonKind(*addQuestion, ButtonKind::plain);
    addQuestion->setFont(TextRole::footnote());
    tint(*addQuestion, Tint::blue);
    questionHeader->addWidget(addQuestion);
    questionStack->addLayout(questionHeader);
    m_questionRows = new QVBoxLayout;
    m_questionRows->setSpacing(Spacing::related);
    questionStack->addLayout(m_questionRows);
    m_questionsHint = new TintedLabel(
        QStringLiteral("None yet. Approved questions from a record draft appear here."),
        TextRole::caption(), Tint::secondary, questions);
    m_questionsHint->setObjectName(QStringLiteral("record.questionsHint"));
    questionStack->addWidget(m_questionsHint);
    content->addWidget(questions);
    // The optional question list is created on the first add, and each new question takes a fresh
    // id from the model.
    connect(addQuestion, &QPushButton::clicked, this, [this] {
        if (!m_record.openQuestions)
            m_record.openQuestions.emplace();
        m_record.openQuestions->push_back(OpenQuestion { m_model.ids().next(), {} });
        addQuestionRow(m_record.openQuestions->size() - 1);
        refreshListHints();
    });

    auto* dispositionRow = new QHBoxLayout;
    dispositionRow->addWidget(
        new TintedLabel(QStringLiteral("Disposition"), TextRole::control(), Tint::ink, card));
    m_disposition = new Picker(card);
    m_disposition->setObjectName(QStringLiteral("record.disposition"));
    m_disposition->setMaximumWidth(360);
    // The options keep their list order; index 0 is what refreshDisposition shows when nothing is
    // stored.
    for (const std::string_view option : dispositionOptions)
        m_disposition->addItem(qtext(option));
    dispositionRow->addWidget(m_disposition, 1);
    dispositionRow->addStretch();
    content->addLayout(dispositionRow);
    // Only a choice the consultant makes is stored; showing "Active" for none stores nothing.
    connect(m_disposition, &QComboBox::activated, this,
        [this](int index) { m_record.disposition = m_disposition->itemText(index).toStdString(); });

    m_discoveryWarning = new TintedLabel({}, TextRole::footnote(), Tint::orange, card);
    m_discoveryWarning->setObjectName(QStringLiteral("record.discoveryWarning"));
    m_discoveryWarning->setWrapping(true);
    content->addWidget(m_discoveryWarning);
    auto* save = new QPushButton(QStringLiteral("Save reviewed discovery record"), card);
    save->setObjectName(QStringLiteral("record.saveDiscovery"));
    setButtonKind(*save, ButtonKind::primary);
    content->addWidget(save, 0, Qt::AlignLeft);
    connect(save, &QPushButton::clicked, this, &OpportunityDetailView::saveDiscovery);
    return card;
}

QWidget* OpportunityDetailView::buildValidation()
{
    auto* card = new Surface(this);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::group);
    content->addWidget(new TintedLabel(
        QStringLiteral("Validation & decision path"), TextRole::sectionTitle(), Tint::ink, card));
    auto* caption = new TintedLabel(
        QStringLiteral("Stage 2: agree a bounded test. Stage 3: review its findings and limits, "
                       "delivery responsibilities, commercial basis and approval path."),
        TextRole::control(), Tint::secondary, card);
    caption->setWrapping(true);
    content->addWidget(caption);
    m_validationWarning = new TintedLabel({}, TextRole::footnote(), Tint::orange, card);
    m_validationWarning->setObjectName(QStringLiteral("record.validationWarning"));
    m_validationWarning->setWrapping(true);
    content->addWidget(m_validationWarning);
    // Same binding scheme as the discovery loop, writing into m_validation instead of m_record.
    for (const ValidationFieldRow& row : validationFieldRows) {
        const auto [field, note] = fieldBlock(row.label, row.key, content, card);
        m_validationFields.push_back(ValidationField { row.key, row.member, field, note });
        const std::size_t index = m_validationFields.size() - 1;
        connect(field, &LabeledField::textChanged, this, [this, index](const QString& text) {
            if (m_loading)
                return;
            const ValidationField& bound = m_validationFields[index];
            m_validation.*bound.member = text.toStdString();
            bound.note->setMark(validationFieldMark(
                m_model.derived().recordEvidence(), bound.key, m_validation.*bound.member));
        });
    }
    auto* save = new QPushButton(QStringLiteral("Save reviewed validation record"), card);
    save->setObjectName(QStringLiteral("record.saveValidation"));
    setButtonKind(*save, ButtonKind::primary);
    content->addWidget(save, 0, Qt::AlignLeft);
    connect(save, &QPushButton::clicked, this, &OpportunityDetailView::saveValidation);
    auto* closing = new TintedLabel(
        QStringLiteral("Saving these records never promotes the opportunity. Confirm any "
                       "supported stage separately in Stage decision."),
        TextRole::footnote(), Tint::secondary, card);
    closing->setWrapping(true);
    content->addWidget(closing);
    return card;
}

// Loads lazily, on first show and when the model moved to another opportunity while the page was
// hidden. An unloaded page has an empty m_loadedID, so the first show loads unless the state id is
// empty too.
void OpportunityDetailView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_loadedID != m_model.state()->id)
        load();
}

// Before any load, m_loadedID is empty, so only the marks refresh here and showEvent does the
// loading.
void OpportunityDetailView::stateChanged()
{
    // Another opportunity replaces every copy; the same one keeps the page's edits.
    if (!m_loadedID.empty() && m_loadedID != m_model.state()->id)
        load();
    else
        refreshMarks();
}

void OpportunityDetailView::load()
{
    const OpportunityState& state = *m_model.state();
    // A missing discovery record starts from a default DiscoveryRecord.
    m_record = state.discovery.value_or(DiscoveryRecord {});
    m_validation = state.validation;
    m_company = state.company;
    m_title = state.title;
    m_loadedID = state.id;

    // m_loading stays true while the widgets are filled, so their handlers skip writing back.
    // refreshMarks runs afterwards so the notes reflect the loaded values.
    m_loading = true;
    m_companyField->setText(fromStd(m_company));
    m_titleField->setText(fromStd(m_title));
    for (const DiscoveryField& bound : m_discoveryFields)
        bound.field->setText(fromStd(m_record.*bound.member));
    for (const ValidationField& bound : m_validationFields)
        bound.field->setText(fromStd(m_validation.*bound.member));
    rebuildPeople();
    rebuildNextSteps();
    rebuildQuestions();
    refreshDisposition();
    m_loading = false;
    refreshMarks();
}

// With nothing stored, the first option is selected. A stored text missing from the list makes
// findText return -1, which clears the selection.
void OpportunityDetailView::refreshDisposition()
{
    if (!m_record.disposition) {
        m_disposition->setCurrentIndex(0);
        return;
    }
    m_disposition->setCurrentIndex(m_disposition->findText(fromStd(*m_record.disposition)));
}

// Rows and notes are rebuilt together, so m_peopleNotes[i] remains the note for people[i].
void OpportunityDetailView::rebuildPeople()
{
    deleteLayoutItems(*m_peopleRows);
    m_peopleNotes.clear();
    for (std::size_t index = 0; index < m_record.people.size(); ++index)
        addPersonRow(index);
    refreshListHints();
}

void OpportunityDetailView::rebuildNextSteps()
{
    deleteLayoutItems(*m_stepRows);
    m_stepNotes.clear();
    for (std::size_t index = 0; index < m_record.nextSteps.size(); ++index)
        addNextStepRow(index);
}

void OpportunityDetailView::rebuildQuestions()
{
    deleteLayoutItems(*m_questionRows);
    m_questionNotes.clear();
    const std::size_t count = m_record.openQuestions ? m_record.openQuestions->size() : 0;
    for (std::size_t index = 0; index < count; ++index)
        addQuestionRow(index);
    refreshListHints();
}

// Row handlers capture the entry's index. The bounds checks below guard against an index past a
// list that has since shrunk.
void OpportunityDetailView::addPersonRow(std::size_t index)
{
    const Stakeholder& person = m_record.people[index];
    const QString id = fromStd(person.id);
    auto* row = new QWidget(m_peopleRows->parentWidget());
    row->setObjectName(QStringLiteral("record.person.%1").arg(id));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(Spacing::headlineToText);
    auto* line = new QHBoxLayout;
    auto* name = entryEdit(QStringLiteral("Name or unknown"), QStringLiteral("name"), row);
    auto* role = entryEdit(
        QStringLiteral("Role: operator, owner, reviewer, approver…"), QStringLiteral("role"), row);
    auto* remove = removeButton(QStringLiteral("remove"), row);
    line->addWidget(name, 1);
    line->addWidget(role, 1);
    line->addWidget(remove);
    stack->addLayout(line);
    auto* access
        = entryEdit(QStringLiteral("Participation / access path and what remains to confirm"),
            QStringLiteral("access"), row);
    stack->addWidget(access);
    auto* note = new LapsedNote(row);
    note->setObjectName(QStringLiteral("lapse"));
    stack->addWidget(note);
    m_peopleRows->addWidget(row);
    m_peopleNotes.push_back(note);
    showText(name, person.name);
    showText(role, person.role);
    showText(access, person.access);

    const auto edited = [this, index, note](std::string Stakeholder::*member, const QString& text) {
        if (m_loading || index >= m_record.people.size())
            return;
        m_record.people[index].*member = text.toStdString();
        note->setMark(entryMark(m_model.derived().recordEvidence(), m_record.people[index]));
    };
    // textEdited, unlike textChanged, fires only for user edits, so the showText calls above never
    // write back.
    connect(name, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&Stakeholder::name, text); });
    connect(role, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&Stakeholder::role, text); });
    connect(access, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&Stakeholder::access, text); });
    // Removal matches by id rather than index. All rows are then rebuilt so their captured indices
    // line up with the list again.
    connect(remove, &QToolButton::clicked, this, [this, id = person.id] {
        std::erase_if(m_record.people, [&id](const Stakeholder& entry) { return entry.id == id; });
        rebuildPeople();
        refreshMarks();
    });
    // Sets the initial mark for the entry as loaded.
    note->setMark(entryMark(m_model.derived().recordEvidence(), person));
}

void OpportunityDetailView::addNextStepRow(std::size_t index)
{
    const NextStep& step = m_record.nextSteps[index];
    const QString id = fromStd(step.id);
    auto* row = new QWidget(m_stepRows->parentWidget());
    row->setObjectName(QStringLiteral("record.nextStep.%1").arg(id));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(Spacing::heading);
    auto* purpose = entryEdit(QStringLiteral("Purpose: what will this validate or move forward?"),
        QStringLiteral("purpose"), row);
    stack->addWidget(purpose);
    auto* line = new QHBoxLayout;
    auto* owner
        = entryEdit(QStringLiteral("Responsible person / role"), QStringLiteral("owner"), row);
    auto* agreement = new Picker(row);
    agreement->setObjectName(QStringLiteral("agreement"));
    agreement->setFixedWidth(220);
    agreement->setToolTip(QStringLiteral("Agreement"));
    // Each Agreement value becomes an item with its label, and the enum's integer is stored as
    // item data. The step's current value is then selected by that data; an absent value gives
    // index -1.
    for (const auto& [value, raw] : rawValueTable(Agreement {}))
        agreement->addItem(QString::fromStdString(agreementLabel(value)), static_cast<int>(value));
    agreement->setCurrentIndex(agreement->findData(static_cast<int>(step.agreement)));
    auto* remove = removeButton(QStringLiteral("remove"), row);
    line->addWidget(owner, 1);
    line->addWidget(agreement);
    line->addWidget(remove);
    stack->addLayout(line);
    auto* date = entryEdit(QStringLiteral("Original date wording, e.g. ‘next Tuesday’; include "
                                          "timezone only if known"),
        QStringLiteral("originalDate"), row);
    auto* prerequisites
        = entryEdit(QStringLiteral("Prerequisites / permitted examples / who still needs to join"),
            QStringLiteral("prerequisites"), row);
    stack->addWidget(date);
    stack->addWidget(prerequisites);
    auto* note = new LapsedNote(row);
    note->setObjectName(QStringLiteral("lapse"));
    stack->addWidget(note);
    m_stepRows->addWidget(row);
    m_stepNotes.push_back(note);
    showText(purpose, step.purpose);
    showText(owner, step.owner);
    showText(date, step.originalDate);
    showText(prerequisites, step.prerequisites);

    // Re-marks this step from the working copy. Every change to the step goes through it, and so
    // does the initial mark at the end.
    const auto remark = [this, index, note] {
        note->setMark(entryMark(m_model.derived().recordEvidence(), m_record.nextSteps[index]));
    };
    const auto edited = [this, index, remark](std::string NextStep::*member, const QString& text) {
        if (m_loading || index >= m_record.nextSteps.size())
            return;
        m_record.nextSteps[index].*member = text.toStdString();
        remark();
    };
    connect(purpose, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&NextStep::purpose, text); });
    connect(owner, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&NextStep::owner, text); });
    connect(date, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&NextStep::originalDate, text); });
    connect(prerequisites, &QLineEdit::textEdited, this,
        [edited](const QString& text) { edited(&NextStep::prerequisites, text); });
    // QComboBox::activated fires only on a user choice, so this handler needs no m_loading check.
    connect(agreement, &QComboBox::activated, this, [this, index, agreement, remark](int chosen) {
        if (index >= m_record.nextSteps.size())
            return;
        m_record.nextSteps[index].agreement
            = static_cast<Agreement>(agreement->itemData(chosen).toInt());
        remark();
    });
    connect(remove, &QToolButton::clicked, this, [this, id = step.id] {
        std::erase_if(m_record.nextSteps, [&id](const NextStep& entry) { return entry.id == id; });
        rebuildNextSteps();
        refreshMarks();
    });
    remark();
}

void OpportunityDetailView::addQuestionRow(std::size_t index)
{
    const OpenQuestion& question = (*m_record.openQuestions)[index];
    auto* row = new QWidget(m_questionRows->parentWidget());
    row->setObjectName(QStringLiteral("record.openQuestion.%1").arg(fromStd(question.id)));
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(Spacing::tight);
    auto* line = new QHBoxLayout;
    auto* text = new GrowingTextEdit(1, 3, row);
    text->setObjectName(QStringLiteral("text"));
    text->setPlaceholderText(QStringLiteral("What is still missing or unclear?"));
    text->setPlainText(fromStd(question.text));
    auto* remove = removeButton(QStringLiteral("remove"), row);
    line->addWidget(text, 1);
    line->addWidget(remove, 0, Qt::AlignTop);
    stack->addLayout(line);
    auto* note = new LapsedNote(row);
    note->setObjectName(QStringLiteral("lapse"));
    stack->addWidget(note);
    m_questionRows->addWidget(row);
    m_questionNotes.push_back(note);

    // textChanged fires on any change to the document. The equality check skips a change that
    // leaves the stored text as it is.
    connect(text, &QPlainTextEdit::textChanged, this, [this, index, text, note] {
        if (m_loading || !m_record.openQuestions || index >= m_record.openQuestions->size())
            return;
        OpenQuestion& entry = (*m_record.openQuestions)[index];
        const std::string typed = text->toPlainText().toStdString();
        if (typed == entry.text)
            return;
        entry.text = typed;
        note->setMark(entryMark(m_model.derived().recordEvidence(), entry));
    });
    connect(remove, &QToolButton::clicked, this, [this, id = question.id] {
        std::erase_if(
            *m_record.openQuestions, [&id](const OpenQuestion& entry) { return entry.id == id; });
        rebuildQuestions();
        refreshMarks();
    });
    note->setMark(entryMark(m_model.derived().recordEvidence(), question));
}

// Each hint shows only while its list is empty; a question list never created counts as empty.
void OpportunityDetailView::refreshListHints()
{
    m_peopleHint->setVisible(m_record.people.empty());
    m_questionsHint->setVisible(!m_record.openQuestions || m_record.openQuestions->empty());
}

// Each entry loop stops at the shorter of its notes and its entries, so a list out of step with
// its rows is never over-read. Each warning line is hidden when its function returns nothing.
void OpportunityDetailView::refreshMarks()
{
    const SavedRecordEvidence& saved = m_model.derived().recordEvidence();
    for (const DiscoveryField& bound : m_discoveryFields)
        bound.note->setMark(discoveryFieldMark(saved, bound.key, m_record.*bound.member));
    for (const ValidationField& bound : m_validationFields)
        bound.note->setMark(validationFieldMark(saved, bound.key, m_validation.*bound.member));
    for (std::size_t index = 0; index < m_peopleNotes.size() && index < m_record.people.size();
         ++index)
        m_peopleNotes[index]->setMark(entryMark(saved, m_record.people[index]));
    for (std::size_t index = 0; index < m_stepNotes.size() && index < m_record.nextSteps.size();
         ++index)
        m_stepNotes[index]->setMark(entryMark(saved, m_record.nextSteps[index]));
    const std::size_t questions = m_record.openQuestions ? m_record.openQuestions->size() : 0;
    for (std::size_t index = 0; index < m_questionNotes.size() && index < questions; ++index)
        m_questionNotes[index]->setMark(entryMark(saved, (*m_record.openQuestions)[index]));

    const std::optional<std::string_view> discovery = discoveryWarning(saved);
    m_discoveryWarning->setText(discovery ? qtext(*discovery) : QString());
    m_discoveryWarning->setVisible(discovery.has_value());
    const std::optional<std::string_view> validation = validationWarning(saved);
    m_validationWarning->setText(validation ? qtext(*validation) : QString());
    m_validationWarning->setVisible(validation.has_value());
}

// Concatenates the references of every currently accepted claim in order; duplicates are kept.
std::vector<SourceRef> OpportunityDetailView::acceptedCitations() const
{
    std::vector<SourceRef> refs;
    for (const Claim& claim : m_model.derived().currentAccepted())
        refs.insert(refs.end(), claim.refs.begin(), claim.refs.end());
    return refs;
}

void OpportunityDetailView::refreshNameNote()
{
    // A name past its limit cannot be saved: the count says so before Save does.
    const std::string notes
        = nameLengthNotes(m_companyField->text().toStdString(), m_titleField->text().toStdString());
    m_nameNote->setText(qtext(notes));
    m_nameNote->setVisible(!notes.empty());
}

// Sends the working copies, which hold the last text typed outside loading.
void OpportunityDetailView::saveDetails()
{
    sendInBackground(m_model, commands::Rename { m_company, m_title });
}

// Stamps the review time and attaches every accepted citation to the working copy, so both stay
// there after the save. The command carries keepingFieldRefs applied to the working copy and the
// stored discovery record.
void OpportunityDetailView::saveDiscovery()
{
    m_record.reviewedAt = m_model.wallClock().now();
    m_record.sourceRefs = acceptedCitations();
    sendInBackground(
        m_model, commands::Discovery { keepingFieldRefs(m_record, m_model.state()->discovery) });
}

// Same steps as saveDiscovery, applied to the validation copy and the stored validation record.
void OpportunityDetailView::saveValidation()
{
    m_validation.sourceRefs = acceptedCitations();
    m_validation.reviewedAt = m_model.wallClock().now();
    sendInBackground(m_model,
        commands::Validation { keepingFieldRefs(m_validation, m_model.state()->validation) });
}

} // namespace norvail

#include "moc_opportunity_detail_view.cpp"
