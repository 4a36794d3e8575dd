/*
 * Builds the tray menu and the tray icon that shows it. TrayMenu owns a parentless QMenu and
 * routes its items to ShellActions or to model flows. It rewrites the disabled status line from
 * captureStatusLine whenever the menu opens. SystemTray attaches that same menu to a tray icon
 * when the desktop has a tray.
 */
#include "app/shell/tray_menu.h"

#include "app/controllers/async/async.h"
#include "app/design/symbol.h"
#include "app/model/app_model.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace norvail {

QString captureStatusLine(const AppModel& model)
{
    const LiveCallController& live = model.live();
    // The checks run in this order, so a demo reports the demo line even while capture runs, and
    // running wins over paused or ending.
    if (model.state()->isDemo)
        return QStringLiteral("Fictional demo · no recording");
    if (live.running())
        return QStringLiteral("Call capture active");
    if (live.paused())
        return QStringLiteral("Off record · capture stopped");
    if (live.ending())
        return QStringLiteral("Finalizing · capture stopped");
    return QStringLiteral("Capture stopped");
}

TrayMenu::TrayMenu(AppModel& model, ShellActions& actions, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("menu.tray"));
    const auto item = [this](const QString& text, const QString& name) {
        QAction* action = m_menu->addAction(text);
        action->setObjectName(name);
        return action;
    };
    connect(item(QStringLiteral("Open Norvail"), QStringLiteral("tray.open")), &QAction::triggered,
        this, [&actions] { actions.openWorkspace(); });
    connect(item(QStringLiteral("Float coach"), QStringLiteral("tray.floatCoach")),
        &QAction::triggered, this, [&actions] { actions.floatCoach(); });
    m_menu->addSeparator();
    m_status = item({}, QStringLiteral("tray.status"));
    // It is disabled so it reads as a label and cannot be triggered.
    m_status->setEnabled(false);
    connect(item(QStringLiteral("Off-record pause"), QStringLiteral("tray.pause")),
        &QAction::triggered, this, [&model] { launch(model.pause()); });
    connect(item(QStringLiteral("End and review"), QStringLiteral("tray.end")), &QAction::triggered,
        this, [&model, &actions] {
            // The references are passed as parameters, not captured: the coroutine frame keeps its
            // parameters, whereas captures would live in the temporary lambda, which is destroyed
            // right after this call. The workspace opens only after the end flow finishes, so the
            // model and actions must outlive it.
            launch([](AppModel& owner, ShellActions& shell) -> QCoro::Task<> {
                auto ending = owner.end();
                co_await ending;
                shell.openWorkspace();
            }(model, actions));
        });
    m_menu->addSeparator();
    QAction* quit = item(QStringLiteral("Quit Norvail"), QStringLiteral("tray.quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [&actions] { actions.quitNorvail(); });
    connect(m_menu, &QMenu::aboutToShow, this, &TrayMenu::refresh);
    // This fills the status text before the first opening, so statusAction() already reads a
    // current line.
    refresh();
}

TrayMenu::~TrayMenu()
{
    delete m_menu;
}

void TrayMenu::refresh()
{
    m_status->setText(captureStatusLine(m_model));
}

SystemTray::SystemTray(TrayMenu& extra, QObject* parent)
    : QObject(parent)
{
    // Availability is checked only here; without a tray m_icon stays null and shown() returns
    // false.
    if (!available())
        return;
    // A mid grey reads on light and dark panels alike.
    m_icon = new QSystemTrayIcon(
        SymbolIcon::icon(Symbol::quoteBubble, 64, QColor(0x8F, 0x8D, 0x87)), this);
    m_icon->setToolTip(QStringLiteral("Norvail"));
    m_icon->setContextMenu(&extra.menu());
    // A left click opens the same menu where the host reports it as a trigger.
    connect(m_icon, &QSystemTrayIcon::activated, this,
        [this, &extra](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                extra.menu().popup(m_icon->geometry().center());
        });
    m_icon->show();
}

bool SystemTray::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemTray::shown() const
{
    return m_icon && m_icon->isVisible();
}

} // namespace norvail

#include "moc_tray_menu.cpp"
