#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace norvail {

class AppModel;
class SettingsFileDialogs;
class RevealService;
class StatusPill;

// "Your expertise": the consultant's profile in Markdown with an explicit Save, a reload from the
// file, an import and a measure of how much of it is sent. Typing changes nothing outside the
// editor until Save.
class ProfileEditor final : public QWidget {
    Q_OBJECT
public:
    ProfileEditor(AppModel& model, SettingsFileDialogs& dialogs, RevealService& reveal,
        QWidget* parent = nullptr);

    [[nodiscard]] QString text() const;
    [[nodiscard]] bool unsaved() const;

private:
    void refresh();
    void save();
    void reload(bool discarding);
    void askBeforeReload();
    void import();
    void setNote(std::optional<QString> note);

    AppModel& m_model;
    SettingsFileDialogs& m_dialogs;
    RevealService& m_reveal;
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
