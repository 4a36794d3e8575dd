/*
 * Shows one prepared export as editable fixed-width text in a sheet and writes it only to a file
 * the user picks. The constructor fills the sheet from the ExportDraft and wires the Save button
 * to save. save checks the edited text against the model before asking for a path, then passes the
 * text and path to ExportOperations::save and closes the sheet on success. m_saving covers the
 * whole asynchronous save, so repeated clicks start nothing while a file dialog or a write is
 * pending.
 */
#include "app/screens/after_call/export_review_view.h"

#include "app/controllers/async/async.h"
#include "app/controllers/file_dialogs.h"
#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/design/text_editor.h"
#include "app/design/tinted_label.h"
#include "app/model/app_model.h"
#include "app/model/export_operations.h"
#include "app/screens/after_call/section_widgets.h"
#include "app/screens/coach/plain_text.h"
#include "core/presentation/after_call_rules.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvail {

ExportReviewView::ExportReviewView(
    AppModel& model, FileDialogs& dialogs, ExportDraft draft, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_dialogs(dialogs)
    , m_draft(std::move(draft))
{
    QVBoxLayout* column = sheetColumn(*this, QStringLiteral("sheet.exportReview"), 720, 28, 18);
    setProperty("draftID", qtext(m_draft.id));
    auto* heading = new TintedLabel(
        qtext(exportHeading(m_draft.customerFacing, m_draft.fileName.has_value())),
        TextRole::sheetTitle(), Tint::ink, this);
    heading->setObjectName(QStringLiteral("export.heading"));
    column->addWidget(heading);
    auto* note = new TintedLabel(QStringLiteral("Only the exact content shown here will be saved. "
                                                "Saving a file does not send it to anyone or "
                                                "update an external app."),
        TextRole::control(), Tint::secondary, this);
    note->setWrapping(true);
    column->addWidget(note);
    m_text = new TextEditor(this);
    m_text->setObjectName(QStringLiteral("export.text"));
    m_text->setAccessibleName(QStringLiteral("Exact export content"));
    // A fixed-width system font keeps the columns of Markdown or JSON lined up as they are
    // written.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(13);
    m_text->setFont(fixed);
    m_text->setMinimumHeight(380);
    m_text->setPlainText(qtext(m_draft.text));
    column->addWidget(m_text);
    // .second is the confirming Save button, the only one given a handler here.
    QPushButton* save
        = sheetButtons(*this, *column, QStringLiteral("Cancel"), QStringLiteral("export.cancel"),
            QStringLiteral("Save this version\u2026"), QStringLiteral("export.save"))
              .second;
    connect(save, &QPushButton::clicked, this, &ExportReviewView::save);
}

void ExportReviewView::save()
{
    // Re-entry guard: while a save is in flight, further clicks do nothing.
    if (m_saving)
        return;
    // The edited text, not m_draft.text, is checked and saved. It is read once here, so edits made
    // while the file dialog is open are not part of this save.
    const std::string text = m_text->toPlainText().toStdString();
    // stale rejects the whole sheet, refused keeps it open with the text for the user to change,
    // and only ready goes on to pick a file.
    switch (ExportOperations::check(m_model, m_draft, text)) {
    case ExportOperations::ExportCheck::stale:
        reject();
        return;
    case ExportOperations::ExportCheck::refused:
        return;
    case ExportOperations::ExportCheck::ready:
        break;
    }
    // A file name fixed on the draft wins; otherwise a default is built from the draft's
    // fictional, customer-facing and JSON flags.
    const QString name = m_draft.fileName
        ? qtext(*m_draft.fileName)
        : qtext(defaultExportName(m_draft.fictional, m_draft.customerFacing, m_draft.json));
    // Set before the coroutine starts and cleared on each path where the sheet survives: a
    // cancelled dialog, or a finished save whether or not it succeeded.
    m_saving = true;
    // A capture-less coroutine lambda: everything it uses is a parameter copied into the coroutine
    // frame. The sheet is held by QPointer so each resume can tell whether the dialog was
    // destroyed while waiting.
    launch([](QPointer<ExportReviewView> sheet, FileDialogs* dialogs, QString proposed, bool json,
               std::string contents) -> QCoro::Task<> {
        auto choosing = dialogs->chooseSaveFile(QStringLiteral("Save this version"), proposed,
            json ? QStringList { QStringLiteral("JSON (*.json)") }
                 : QStringList { QStringLiteral("Markdown or text (*.md *.txt)") },
            json ? QStringLiteral("json") : QStringLiteral("md"));
        const FileChoice choice = co_await choosing;
        if (!sheet)
            co_return;
        // No path means the file dialog was cancelled; the sheet stays open and can be saved
        // again.
        if (!choice.path) {
            sheet->m_saving = false;
            co_return;
        }
        auto saving = ExportOperations::save(
            sheet->m_model, sheet->m_draft, std::move(contents), *choice.path);
        const bool saved = co_await saving;
        if (!sheet)
            co_return;
        sheet->m_saving = false;
        // A failed save leaves the sheet open with its text.
        if (saved)
            sheet->accept();
    }(this, &m_dialogs, name, m_draft.json, text));
}

} // namespace norvail

#include "moc_export_review_view.cpp"
