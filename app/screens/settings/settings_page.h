#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace norvail {

class AppModel;
class FileDialogs;
class RevealService;

// What the Settings page opens and reveals files through; without one, the page offers no file
// choice or no "Show … in folder".
struct SettingsServices {
    FileDialogs* dialogs = nullptr;
    RevealService* reveal = nullptr;
};

// The Settings page: its heading and, in order, "Look & feel", the provider card, the expertise
// profile, spending limits, capture diagnostics, "Processing & capture", the consent section,
// retention and recovery, and "Your local record". Built afresh each time the page is shown.
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    SettingsPage(AppModel& model, SettingsServices services, QWidget* parent = nullptr);

    // The delete confirmation is open.
    [[nodiscard]] bool deleting() const noexcept { return m_deleting; }

private:
    QWidget* buildLook();
    QWidget* buildProcessing();
    QWidget* buildLocalRecord();
    void refresh();
    void askToDelete();

    AppModel& m_model;
    SettingsServices m_services;
    bool m_deleting = false;
    QComboBox* m_language = nullptr;
    QLabel* m_iconIssue = nullptr;
    QLabel* m_processingText = nullptr;
    QLabel* m_pauseText = nullptr;
    QPushButton* m_resume = nullptr;
};

} // namespace norvail
