#pragma once

#include "app/model/export_draft.h"

#include <QDialog>

class QPlainTextEdit;

namespace norvail {

class AppModel;
class FileDialogs;

// The exact text of one export, editable, saved only to a file the consultant picks and only
// while the opportunity's evidence is still the one the text was prepared from.
class ExportReviewView final : public QDialog {
    Q_OBJECT
public:
    ExportReviewView(
        AppModel& model, FileDialogs& dialogs, ExportDraft draft, QWidget* parent = nullptr);

    [[nodiscard]] const ExportDraft& draft() const noexcept { return m_draft; }

private:
    void save();

    AppModel& m_model;
    FileDialogs& m_dialogs;
    ExportDraft m_draft;
    QPlainTextEdit* m_text;
    bool m_saving = false;
};

} // namespace norvail
