/*
 * Shows the opportunity's latest sources as a transcript list, with an empty-state card when there
 * are none, and opens a correction sheet for one source. EvidenceView::refresh reloads the
 * TranscriptModel from the derived latest-source index on every model state change. A correction
 * request carries a source id; the view finds that id's row and opens SourceCorrectionView, which
 * enables Save only for non-blank text. Its saving coroutine accepts, stays open or closes
 * depending on the outcome.
 */
#include "app/screens/transcript/evidence_view.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/empty_surface.h"
#include "app/design/metrics.h"
#include "app/design/norvail_style.h"
#include "app/design/page_heading.h"
#include "app/design/text_editor.h"
#include "app/design/text_label.h"
#include "app/model/app_model.h"
#include "app/model/coaching_commands.h"
#include "app/screens/transcript/transcript_list.h"
#include "app/screens/transcript/transcript_model.h"
#include "core/review/latest_sources.h"
#include "core/text/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace norvail {

SourceCorrectionView::SourceCorrectionView(AppModel& model, Source source, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_source(std::move(source))
    , m_opportunityID(model.state()->id)
{
    setObjectName(QStringLiteral("sheet.correction"));
    setWindowTitle(QStringLiteral("Correct the source"));
    setWindowModality(Qt::WindowModal);
    // The sheet deletes itself once closed, whether by accept, reject or close.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(Spacing::panel);
    column->addWidget(textLabel(QStringLiteral("Correct the source."), TextRole::sheetTitle(),
        QPalette::WindowText, WordWrap::on, this));
    column->addWidget(textLabel(QStringLiteral("The earlier revision stays in history. Dependent "
                                               "advice and current stage support will be "
                                               "reassessed immediately."),
        TextRole::control(), secondaryStyleRole, WordWrap::on, this));
    m_text = new TextEditor(this);
    m_text->setObjectName(QStringLiteral("correction.text"));
    m_text->setFont(TextRole::lead());
    m_text->setFixedHeight(180);
    m_text->setPlainText(QString::fromStdString(m_source.text));
    column->addWidget(m_text);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("correction.cancel"));
    // Neither button is auto-default, so Return in the editor inserts a line instead of pressing
    // Save or Cancel.
    cancel->setAutoDefault(false);
    setButtonKind(*cancel, ButtonKind::secondary);
    m_save = new QPushButton(QStringLiteral("Save correction"), this);
    m_save->setObjectName(QStringLiteral("correction.save"));
    m_save->setAutoDefault(false);
    setButtonKind(*m_save, ButtonKind::primary);
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &SourceCorrectionView::save);
    connect(m_text, &QPlainTextEdit::textChanged, this, &SourceCorrectionView::refresh);
    refresh();
}

void SourceCorrectionView::refresh()
{
    // Save stays off during a save and for text that is empty or only whitespace.
    m_save->setEnabled(!m_saving && !isBlank(m_text->toPlainText().toStdString()));
}

void SourceCorrectionView::save()
{
    // Stops a second save from starting before the button is disabled.
    if (m_saving)
        return;
    m_saving = true;
    refresh();
    // The id, the source and the text are copied into the coroutine, so the sheet's later state
    // can't change what gets sent.
    launch([](QPointer<SourceCorrectionView> sheet, AppModel* model, std::string opportunityID,
               Source source, std::string text) -> QCoro::Task<> {
        auto correcting = CoachingCommands::correctSource(
            *model, std::move(opportunityID), std::move(source), std::move(text));
        const CoachingCommands::SourceCorrection outcome = co_await correcting;
        // If the sheet was destroyed while awaiting, nothing more is touched.
        if (!sheet)
            co_return;
        sheet->m_saving = false;
        switch (outcome) {
        case CoachingCommands::SourceCorrection::applied:
            sheet->accept();
            co_return;
        // On refusal the sheet stays open with the text kept, and refresh re-enables Save so the
        // user can retry.
        case CoachingCommands::SourceCorrection::refused:
            sheet->refresh();
            co_return;
        // A stale outcome closes the sheet without accepting it.
        case CoachingCommands::SourceCorrection::stale:
            sheet->close();
            co_return;
        }
    }(this, &m_model, m_opportunityID, m_source, m_text->toPlainText().toStdString()));
}

EvidenceView::EvidenceView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("screen.transcript"));
    // The page grows at its foot as lines land; what it has drawn stays where it is.
    setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Spacing::page);
    column->addWidget(new PageHeading(QStringLiteral("Transcript · what was actually said"),
        QStringLiteral("Keep the source close."),
        QStringLiteral("Original wording stays available. A correction withdraws advice that "
                       "depends on the earlier version."),
        this));
    m_empty = new EmptySurface(QStringLiteral("No sources yet."),
        QStringLiteral("Play the fictional call, import a brief, or add a finalized note."), this);
    m_empty->setObjectName(QStringLiteral("transcript.empty"));
    column->addWidget(m_empty);

    m_transcript = new TranscriptModel(this);
    m_list = new TranscriptList(*m_transcript, this);
    column->addWidget(m_list);
    column->addStretch();
    // Rows are searched by source id; an id matching no row opens nothing.
    connect(m_list, &TranscriptList::correctRequested, this, [this](const std::string& sourceID) {
        for (int row = 0; row < m_transcript->rowCount(); ++row) {
            if (m_transcript->source(row).id == sourceID) {
                correct(row);
                return;
            }
        }
    });
    connect(&m_model, &AppModel::stateChanged, this, &EvidenceView::refresh);
    refresh();
}

void EvidenceView::refresh()
{
    // The list is rebuilt from the latest revision of each source, so a correction replaces its
    // row rather than adding one.
    m_transcript->update(m_model.derived().latestSourceIndex());
    const bool empty = m_transcript->rowCount() == 0;
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

void EvidenceView::correct(int row)
{
    // Only one sheet at a time: a request while one is open, or for a row outside 0 to rowCount-1,
    // is ignored.
    if (m_editing || row < 0 || row >= m_transcript->rowCount())
        return;
    m_editing = new SourceCorrectionView(m_model, m_transcript->source(row), this);
    m_editing->open();
}

} // namespace norvail

#include "moc_evidence_view.cpp"
