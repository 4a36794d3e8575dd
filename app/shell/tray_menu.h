#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace norvail {

class AppModel;

// The tray menu's capture status line for the model's current state.
[[nodiscard]] QString captureStatusLine(const AppModel& model);

// What the shell's menus ask of the shell itself.
class ShellActions {
public:
    virtual ~ShellActions() = default;
    // Re-creates or shows the workspace window and brings it forward.
    virtual void openWorkspace() = 0;
    virtual void floatCoach() = 0;
    // Takes the off-record pause, then ends the application.
    virtual void quitNorvail() = 0;
};

// The tray's menu: "Open Norvail", "Float coach", the status line (refreshed each time the
// menu opens), "Off-record pause", "End and review" and "Quit Norvail". Usable without a tray.
class TrayMenu final : public QObject {
    Q_OBJECT
public:
    TrayMenu(AppModel& model, ShellActions& actions, QObject* parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] QMenu& menu() const { return *m_menu; }
    [[nodiscard]] QAction& statusAction() const { return *m_status; }
    // Reads the status line again (the menu does so whenever it opens).
    void refresh();

private:
    AppModel& m_model;
    QMenu* m_menu;
    QAction* m_status = nullptr;
};

// Shows the menu through the desktop's tray, where there is one, with the quote-bubble symbol.
class SystemTray final : public QObject {
    Q_OBJECT
public:
    SystemTray(TrayMenu& extra, QObject* parent = nullptr);

    // Whether a tray host is there now (looked up afresh each time).
    [[nodiscard]] static bool available();
    [[nodiscard]] bool shown() const;

private:
    QPointer<QSystemTrayIcon> m_icon;
};

} // namespace norvail
