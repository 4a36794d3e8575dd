#pragma once

#include "core/record/brief_preview.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace norvail {

class AppModel;
class FileDialogs;
class PrepareQuestionsSection;
class TintedLabel;

// The "Prepare" page: the suggested opening questions, the lead brief (pasted or loaded from a
// file, previewed, then imported as unreviewed context) and the conversation note. The texts
// live in the model, per opportunity; the fictional demo keeps only the heading and the brief.
class PreparationView final : public QWidget {
    Q_OBJECT
public:
    // Without `dialogs` the page offers no file choice.
    PreparationView(AppModel& model, FileDialogs* dialogs, QWidget* parent = nullptr);

    // "Choose Markdown file": asks for a file and loads it as the brief text.
    QCoro::Task<> chooseFile();

private:
    QWidget* buildBriefCard();
    QWidget* buildNoteCard();
    void refresh();
    void refreshBrief();
    void refreshNote();
    void refreshPreview();

    AppModel& m_model;
    FileDialogs* m_dialogs;
    PrepareQuestionsSection* m_questions;
    QWidget* m_noteCard = nullptr;
    QPlainTextEdit* m_brief = nullptr;
    QPushButton* m_preview = nullptr;
    QWidget* m_previewBlock = nullptr;
    QVBoxLayout* m_previewLayout = nullptr;
    QPushButton* m_addContext = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_saveNote = nullptr;
    QPushButton* m_analyze = nullptr;
    TintedLabel* m_scope = nullptr;
    bool m_syncing = false;
    bool m_importing = false;
    bool m_savingNote = false;
    // The preview block as built, and for which opportunity, so it is rebuilt only when it changes.
    std::optional<std::optional<BriefPreview>> m_shownPreview;
    std::string m_shownPreviewFor;
};

} // namespace norvail
