#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace norvail {

class AppModel;
class FileDialogs;
class RevealService;
class StatusPill;

// "Your expertise": the consultant's profile in Markdown with an explicit Save, a reload from the
// file, an import and a measure of how much of it is sent. Typing changes nothing outside the
// editor until Save.
class ProfileEditor final : public QWidget {
    Q_OBJECT
public:
    // Without dialogs nothing is imported; without a reveal service the file is not shown.
    ProfileEditor(
        AppModel& model, FileDialogs* dialogs, RevealService* reveal, QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] bool unsaved() const;

private:
    void refresh();
    void save();
    void reload(bool discarding);
    void askBeforeReload();
    QCoro::Task<> import();
    void setNote(std::optional<QString> note);

    AppModel& m_model;
    FileDialogs* m_dialogs;
    RevealService* m_reveal;
    QString m_saved;
    StatusPill* m_pill;
    QPlainTextEdit* m_editor;
    QLabel* m_measure;
    QLabel* m_tooLong;
    QLabel* m_unsaved;
    QPushButton* m_save;
    QLabel* m_note;
};

} // namespace norvail
