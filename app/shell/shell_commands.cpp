/*
 * Builds the workspace window's menu bar and the "Ask now" command. installMenus adds two menus
 * through addItem. "About" and "Float coach" are wired only when their callbacks are given, "Quit"
 * goes to the ShellActions or else to QApplication::quit, and "Ask now" and the pause go straight
 * to the model. The same actions are then added to the window, so their shortcuts work with no
 * menu open.
 */
#include "app/shell/shell_commands.h"

#include "app/controllers/async/async.h"
#include "app/model/app_model.h"
#include "app/shell/tray_menu.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace norvail {

void askNow(AppModel& model)
{
    // The phase is read only here, so the branch chosen is not revisited if the phase changes
    // before the launched flow runs.
    if (model.state()->phase == ProcessingPhase::active)
        launch(model.refreshCue(std::nullopt, CueRequest::asked));
    else
        launch(model.begin());
}

namespace {

QAction* addItem(QMenu& menu, const QString& text, const QString& name, QKeySequence shortcut = {})
{
    QAction* action = menu.addAction(text);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // ApplicationShortcut lets the key fire while any window of the application is active, not
    // only this one.
    action->setShortcutContext(Qt::ApplicationShortcut);
    return action;
}

} // namespace

void installMenus(
    QMainWindow& window, AppModel& model, ShellActions* actions, std::function<void()> about)
{
    QMenu* app = window.menuBar()->addMenu(QStringLiteral("Norvail"));
    app->setObjectName(QStringLiteral("menu.norvail"));
    QAction* aboutItem
        = addItem(*app, QStringLiteral("About Norvail"), QStringLiteral("action.about"));
    // An empty callback leaves the item in the menu but connected to nothing.
    if (about)
        QObject::connect(aboutItem, &QAction::triggered, &window, about);
    app->addSeparator();
    QAction* quit = addItem(*app, QStringLiteral("Quit Norvail"), QStringLiteral("action.quit"),
        QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The window is the connection's context, so the connection ends when the window is destroyed.
    if (actions != nullptr)
        QObject::connect(quit, &QAction::triggered, &window, [actions] { actions->quitNorvail(); });
    else
        QObject::connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    QMenu* coaching = window.menuBar()->addMenu(QStringLiteral("Coaching"));
    coaching->setObjectName(QStringLiteral("menu.coaching"));
    QAction* floatCoach = addItem(*coaching, QStringLiteral("Float coach"),
        QStringLiteral("action.floatCoach"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    if (actions != nullptr)
        QObject::connect(
            floatCoach, &QAction::triggered, &window, [actions] { actions->floatCoach(); });
    QAction* ask = addItem(*coaching, QStringLiteral("Ask now"), QStringLiteral("action.askNow"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
    // The model is the context here, so the connection also ends if the model goes before the
    // window.
    QObject::connect(ask, &QAction::triggered, &model, [&model] { askNow(model); });
    QAction* pause
        = addItem(*coaching, QStringLiteral("Off-record pause"), QStringLiteral("action.pause"));
    QObject::connect(pause, &QAction::triggered, &model, [&model] { launch(model.pause()); });
    // Actions of a menu bar fire their shortcuts only while the menu bar's window exists;
    // adding them to the window itself keeps them working with the menus closed.
    window.addActions(app->actions());
    window.addActions(coaching->actions());
}

} // namespace norvail
