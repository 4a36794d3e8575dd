/*
 * Builds the Prepare screen: a questions section, a lead brief card with an import preview, and a
 * conversation note card, each mirroring text and state held by the model. Typing pushes text into
 * the model, and model signals push it back through refreshBrief and refreshNote. The shared
 * m_syncing flag stops a programmatic setPlainText from being echoed back as an edit.
 * refreshPreview rebuilds the preview widgets only when the preview or the selected opportunity
 * changes. Import, note saving and file choice run as coroutines that check a QPointer before
 * touching the view again.
 */
#include "app/screens/prepare/preparation_view.h"

#include "app/controllers/async/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/design/app_type.h"
#include "app/design/hairline.h"
#include "app/design/layout_items.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/palette.h"
#include "app/design/plain_text.h"
#include "app/design/surface.h"
#include "app/design/text_editor.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/screens/prepare/prepare_questions_section.h"
#include "core/record/display_labels.h"
#include "core/text/text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

namespace {

// Builds a TextEditor with a fixed height and a 12-pixel document margin, and returns it through
// its QPlainTextEdit interface.
QPlainTextEdit* textEditor(const QString& name, const QString& accessibleName, int height,
    const QFont& font, QWidget* parent)
{
    auto* editor = new TextEditor(parent);
    editor->setObjectName(name);
    editor->setAccessibleName(accessibleName);
    editor->setFont(font);
    editor->setFixedHeight(height);
    editor->document()->setDocumentMargin(12);
    return editor;
}

// Sets an editor's text only when it differs, so typing is never disturbed.
void showText(QPlainTextEdit* editor, const std::string& text, bool& syncing)
{
    const QString shown = QString::fromStdString(text);
    if (editor->toPlainText() == shown)
        return;
    // setPlainText emits textChanged synchronously, so the flag is up during that call and both
    // textChanged handlers skip writing the text back to the model.
    syncing = true;
    editor->setPlainText(shown);
    syncing = false;
}

} // namespace

PreparationView::PreparationView(AppModel& model, FileDialogs* dialogs, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("screen.prepare"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    column->addWidget(new PageHeading(QStringLiteral("Prepare"),
        QStringLiteral("Start with what you know."),
        QStringLiteral("Bring context, keep assumptions visible, and leave room to learn."), this));
    m_questions = new PrepareQuestionsSection(model, this);
    column->addWidget(m_questions);
    column->addWidget(buildBriefCard());
    m_noteCard = buildNoteCard();
    column->addWidget(m_noteCard);
    column->addStretch();

    // These three signals share one handler; looping over the member pointers connects each of
    // them to refresh.
    for (const auto signal : { &AppModel::stateChanged, &AppModel::cloudStartingChanged,
             &AppModel::selectedProviderChanged })
        connect(&m_model, signal, this, &PreparationView::refresh);
    // Each narrower signal refreshes only its own part, not the whole page.
    connect(&m_model, &AppModel::importDraftsChanged, this, &PreparationView::refreshBrief);
    connect(&m_model, &AppModel::noteDraftsChanged, this, &PreparationView::refreshNote);
    connect(&m_model, &AppModel::importPreviewsChanged, this, &PreparationView::refreshPreview);
    connect(&m_model.prepare(), &PrepareController::changed, this, &PreparationView::refresh);
    connect(&m_model.ai(), &AnalysisController::changed, this, &PreparationView::refresh);
    connect(&m_model.live(), &LiveCallController::changed, this, &PreparationView::refresh);
    refresh();
}

QWidget* PreparationView::buildBriefCard()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("prepare.briefCard"));
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::cardSections);
    content->addWidget(
        new TintedLabel(QStringLiteral("Lead brief"), TextRole::cardTitle(), Tint::ink, card));
    auto* line = new TintedLabel(QStringLiteral("Paste a versioned Markdown brief, an email, or "
                                                "your notes. Previewing never sends this material "
                                                "to a provider."),
        TextRole::control(), Tint::secondary, card);
    line->setWrapping(true);
    content->addWidget(line);
    m_brief = textEditor(QStringLiteral("prepare.brief"), QStringLiteral("Lead brief text"), 180,
        TextRole::text(), card);
    content->addWidget(m_brief);
    auto* buttons = new QHBoxLayout;
    m_preview = new QPushButton(QStringLiteral("Preview import"), card);
    m_preview->setObjectName(QStringLiteral("prepare.preview"));
    setButtonKind(*m_preview, ButtonKind::primary);
    auto* choose = new QPushButton(QStringLiteral("Choose Markdown file"), card);
    choose->setObjectName(QStringLiteral("prepare.chooseFile"));
    setButtonKind(*choose, ButtonKind::secondary);
    buttons->addWidget(m_preview);
    buttons->addWidget(choose);
    buttons->addStretch();
    content->addLayout(buttons);
    m_previewBlock = new QWidget(card);
    m_previewBlock->setObjectName(QStringLiteral("prepare.previewBlock"));
    m_previewLayout = new QVBoxLayout(m_previewBlock);
    m_previewLayout->setContentsMargins(0, 0, 0, 0);
    m_previewLayout->setSpacing(Spacing::related);
    content->addWidget(m_previewBlock);
    m_addContext = new QPushButton(QStringLiteral("Add as unreviewed context"), card);
    m_addContext->setObjectName(QStringLiteral("prepare.addContext"));
    setButtonKind(*m_addContext, ButtonKind::primary);
    content->addWidget(m_addContext, 0, Qt::AlignLeft);

    // Writes every edit into the model, except ones made by showText while m_syncing is set.
    connect(m_brief, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_model.setImportText(m_brief->toPlainText().toStdString());
    });
    connect(m_preview, &QPushButton::clicked, this, [this] { m_model.previewImport(); });
    // Without a dialog service the button stays disabled, and chooseFile also returns at once.
    choose->setEnabled(m_dialogs != nullptr);
    connect(choose, &QPushButton::clicked, this, [this] { launch(chooseFile()); });
    connect(m_addContext, &QPushButton::clicked, this, [this] {
        // Ignores clicks while an import started here is still running.
        if (m_importing)
            return;
        m_importing = true;
        // refreshPreview sees m_importing and disables the button during the import.
        refreshPreview();
        // The page and model are coroutine parameters, so they live in its frame. The QPointer
        // turns null if the view is destroyed while applyImport is awaited.
        launch([](QPointer<PreparationView> page, AppModel* model) -> QCoro::Task<> {
            auto importing = model->applyImport();
            co_await importing;
            if (!page)
                co_return;
            page->m_importing = false;
            page->refreshPreview();
        }(this, &m_model));
    });
    return card;
}

QWidget* PreparationView::buildNoteCard()
{
    auto* card = new Surface(this);
    card->setObjectName(QStringLiteral("prepare.noteCard"));
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(Spacing::cardRows);
    content->addWidget(new TintedLabel(
        QStringLiteral("Add a conversation note"), TextRole::cardTitle(), Tint::ink, card));
    auto* line = new TintedLabel(
        QStringLiteral("Finalized notes become source material. Attribute statements during "
                       "review; the microphone or a pasted note does not establish who said them."),
        TextRole::control(), Tint::secondary, card);
    line->setWrapping(true);
    content->addWidget(line);
    m_note = textEditor(QStringLiteral("prepare.note"),
        QStringLiteral("Finalized conversation note"), 110, font(), card);
    content->addWidget(m_note);
    auto* buttons = new QHBoxLayout;
    m_saveNote = new QPushButton(QStringLiteral("Save note locally"), card);
    m_saveNote->setObjectName(QStringLiteral("prepare.saveNote"));
    setButtonKind(*m_saveNote, ButtonKind::primary);
    m_analyze = new QPushButton(card);
    m_analyze->setObjectName(QStringLiteral("prepare.analyze"));
    setButtonKind(*m_analyze, ButtonKind::secondary);
    buttons->addWidget(m_saveNote);
    buttons->addWidget(m_analyze);
    buttons->addStretch();
    content->addLayout(buttons);
    m_scope = new TintedLabel({}, TextRole::caption(), Tint::secondary, card);
    m_scope->setObjectName(QStringLiteral("prepare.scope"));
    m_scope->setWrapping(true);
    content->addWidget(m_scope);

    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_model.setNoteText(m_note->toPlainText().toStdString());
    });
    connect(m_saveNote, &QPushButton::clicked, this, [this] {
        // Same guard as for import: one save at a time, with refreshNote disabling the button
        // meanwhile.
        if (m_savingNote)
            return;
        m_savingNote = true;
        refreshNote();
        launch([](QPointer<PreparationView> page, AppModel* model) -> QCoro::Task<> {
            auto adding = model->addNote();
            co_await adding;
            if (!page)
                co_return;
            page->m_savingNote = false;
            page->refreshNote();
        }(this, &m_model));
    });
    connect(m_analyze, &QPushButton::clicked, this,
        [this] { m_model.analyzeNotes(NotesAnalysis::notesOnly); });
    return card;
}

void PreparationView::refresh()
{
    // state() is dereferenced unchecked, so it must not be null whenever refresh runs.
    const OpportunityState& state = *m_model.state();
    // A demo opportunity hides the questions and the note card, but the brief card stays.
    m_questions->setVisible(!state.isDemo);
    m_noteCard->setVisible(!state.isDemo);
    const QString provider = qtext(displayName(m_model.provider()));
    m_analyze->setText(QStringLiteral("Analyze brief and notes with %1").arg(provider));
    // Enabled only when no cloud work is busy, at least one preparation source exists and no live
    // call is engaged.
    m_analyze->setEnabled(!m_model.cloudBusy() && !m_model.derived().preparationSources().empty()
        && !m_model.live().engaged());
    // The first argument is either ", plus your expertise profile" or empty, so without a profile
    // this reads "Sends the lead brief and typed notes to" the provider.
    m_scope->setText(
        QStringLiteral("Sends the lead brief and typed notes%1 to %2 in bounded "
                       "requests. The saved transcript stays out.")
            .arg(m_model.hasConsultantProfile() ? QStringLiteral(", plus your expertise profile")
                                                : QString(),
                provider));
    // The broad signals can change the opportunity, so all three parts are refreshed too.
    refreshBrief();
    refreshNote();
    refreshPreview();
}

void PreparationView::refreshBrief()
{
    const std::string brief = m_model.importText();
    showText(m_brief, brief, m_syncing);
    // Previewing a blank brief is not offered.
    m_preview->setEnabled(!isBlank(brief));
}

void PreparationView::refreshNote()
{
    const std::string note = m_model.noteText();
    showText(m_note, note, m_syncing);
    // Disabled both while a save is running and for a blank note.
    m_saveNote->setEnabled(!m_savingNote && !isBlank(note));
}

void PreparationView::refreshPreview()
{
    const std::optional<BriefPreview> preview = m_model.importPreview();
    const std::string opportunityID = m_model.state()->id;
    // A mismatch needs a preview that names an opportunity; a preview without an ID never
    // mismatches.
    const bool mismatch
        = preview && preview->opportunityID && *preview->opportunityID != opportunityID;
    // The enabled state is updated before the early return, because m_importing can change while
    // the preview stays the same.
    if (preview)
        m_addContext->setEnabled(!mismatch && !m_importing);
    // The same preview for the same opportunity keeps its widgets; otherwise every label is
    // deleted and built again below.
    if (m_shownPreview && *m_shownPreview == preview && m_shownPreviewFor == opportunityID)
        return;
    m_shownPreview = preview;
    m_shownPreviewFor = opportunityID;
    // Deletes the previous rows before new ones are added.
    deleteLayoutItems(*m_previewLayout);
    // Without a preview, both the block and the add button are hidden and nothing more is built.
    m_previewBlock->setVisible(preview.has_value());
    m_addContext->setVisible(preview.has_value());
    if (!preview)
        return;
    QWidget* block = m_previewBlock;
    m_previewLayout->addWidget(new Hairline(Qt::Horizontal, block));
    // The count is the number of proposed statements, for example "Preview · 3 proposed checkpoint
    // observations".
    auto* title = new TintedLabel(QStringLiteral("Preview · %1 proposed checkpoint observations")
                                      .arg(preview->statements.size()),
        TextRole::text(QFont::DemiBold), Tint::ink, block);
    title->setObjectName(QStringLiteral("prepare.previewTitle"));
    m_previewLayout->addWidget(title);
    // std::map keeps the keys in byte order.
    for (const auto& [key, value] : preview->profile) {
        auto* row = new QHBoxLayout;
        row->addWidget(new TintedLabel(
            QString::fromStdString(key), TextRole::control(), Tint::secondary, block));
        row->addStretch();
        row->addWidget(
            new TintedLabel(QString::fromStdString(value), TextRole::control(), Tint::ink, block));
        m_previewLayout->addLayout(row);
    }
    // Checkpoints are keyed in their fixed order.
    for (const auto& [checkpoint, statement] : preview->statements) {
        auto* text = new TintedLabel(QStringLiteral("%1: %2").arg(qtext(displayTitle(checkpoint)),
                                         QString::fromStdString(statement)),
            TextRole::control(), Tint::ink, block);
        text->setObjectName(QStringLiteral("prepare.statement"));
        text->setWrapping(true);
        m_previewLayout->addWidget(text);
    }
    // Each warning becomes its own orange footnote below the statements.
    for (const std::string& warning : preview->warnings) {
        auto* text = new TintedLabel(
            QString::fromStdString(warning), TextRole::footnote(), Tint::orange, block);
        text->setWrapping(true);
        m_previewLayout->addWidget(text);
    }
    // The notice matches the disabled add button set above.
    if (mismatch) {
        auto* notice = new TintedLabel(
            QStringLiteral("This brief names a different opportunity. Select the matching "
                           "opportunity before importing it."),
            TextRole::footnote(), Tint::orange, block);
        notice->setObjectName(QStringLiteral("prepare.mismatch"));
        notice->setWrapping(true);
        m_previewLayout->addWidget(notice);
    }
}

QCoro::Task<> PreparationView::chooseFile()
{
    if (m_dialogs == nullptr)
        co_return;
    // Taken before the dialog is awaited, because the view may be destroyed while the dialog is
    // open.
    const QPointer<PreparationView> self(this);
    FileKinds kinds { .nameFilters
        = { QStringLiteral("Text (*.md *.markdown *.txt)"), QStringLiteral("All files (*)") },
        .extensions = { QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("txt") },
        .anyText = true };
    auto asked = m_dialogs->chooseOpenFile(QStringLiteral("Choose a lead brief"), kinds);
    const FileChoice chosen = co_await std::move(asked);
    if (!self)
        co_return;
    // The choice is passed on without being examined here, and the model decides what to do with
    // it.
    auto loading = m_model.loadBriefFile(chosen);
    // Awaited, so chooseFile's task ends only when loading does.
    co_await loading;
}

} // namespace norvail

#include "moc_preparation_view.cpp"
