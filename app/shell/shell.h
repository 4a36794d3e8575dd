#pragma once

#include "app/shell/tray_menu.h"

#include <QDialog>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace norvail {

class AppModel;
class CoachPanelController;
class SystemScheme;
class SystemTray;

// The application around the model: the workspace window (made again when it was closed), the
// menus and the tray, the coach panel, the about panel and the pause-first Quit.
class Shell final : public QObject, public ShellActions {
    Q_OBJECT
public:
    // `makeWindow` builds a workspace window (the shell adds the menus and owns it); `quit`
    // ends the application (QApplication::quit unless a test replaces it); `trayAvailable`
    // tells whether a tray host is there (asked again each time the window closes).
    Shell(AppModel& model, std::function<QMainWindow*()> makeWindow,
        std::function<void()> quit = {}, std::function<bool()> trayAvailable = {},
        QObject* parent = nullptr);
    ~Shell() override;

    void openWorkspace() override;
    void floatCoach() override;
    void quitNorvail() override;
    // The modeless about panel: the current window icon, "Norvail" and the version.
    void showAbout();

    [[nodiscard]] QMainWindow* window() const { return m_window; }
    [[nodiscard]] CoachPanelController& coachPanel() const { return *m_panel; }
    [[nodiscard]] TrayMenu& trayMenu() const { return *m_extra; }
    [[nodiscard]] QDialog* about() const { return m_about; }
    // Shows the tray icon where the desktop has a tray.
    void showTray();

Q_SIGNALS:
    void windowCreated(QMainWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppModel& m_model;
    std::function<QMainWindow*()> m_makeWindow;
    std::function<void()> m_quit;
    std::function<bool()> m_trayAvailable;
    std::unique_ptr<CoachPanelController> m_panel;
    std::unique_ptr<TrayMenu> m_extra;
    std::unique_ptr<SystemTray> m_tray;
    QPointer<QMainWindow> m_window;
    QPointer<QDialog> m_about;
};

// The version the about panel shows: the application's, or "1.0" when it has none.
[[nodiscard]] QString aboutVersion(const QString& applicationVersion);

} // namespace norvail
