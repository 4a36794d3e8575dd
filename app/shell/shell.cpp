#include "app/shell/shell.h"

#include "app/controllers/async/async.h"
#include "app/design/app_type.h"
#include "app/design/metrics.h"
#include "app/model/app_model.h"
#include "app/shell/coach_panel.h"
#include "app/shell/shell_commands.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace norvail {

// The about panel's content is at least this wide, so with its 40-pixel sides the panel is as wide
// as a title bar needs for "About Norvail" and its close button.
static constexpr int aboutContentWidth = 240;

QString aboutVersion(const QString& applicationVersion)
{
    return applicationVersion.isEmpty() ? QStringLiteral("1.0") : applicationVersion;
}

Shell::Shell(AppModel& model, std::function<QMainWindow*()> makeWindow, std::function<void()> quit,
    std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_makeWindow(std::move(makeWindow))
    , m_quit(std::move(quit))
    , m_trayAvailable(std::move(trayAvailable))
    , m_panel(std::make_unique<CoachPanelController>(model))
    , m_extra(std::make_unique<TrayMenu>(model, *this))
{
    if (!m_quit)
        m_quit = [] { QApplication::quit(); };
    if (!m_trayAvailable)
        m_trayAvailable = [] { return SystemTray::available(); };
    connect(m_panel.get(), &CoachPanelController::panelCreated, this, [this](CoachPanel* panel) {
        connect(panel, &CoachPanel::openWorkspaceRequested, this, &Shell::openWorkspace);
    });
}

Shell::~Shell()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
    delete m_about;
}

void Shell::showTray()
{
    if (!m_tray)
        m_tray = std::make_unique<SystemTray>(*m_extra);
}

void Shell::openWorkspace()
{
    if (!m_window) {
        m_window = m_makeWindow();
        norvail::installMenus(*m_window, m_model, this, [this] { showAbout(); });
        m_window->installEventFilter(this);
        Q_EMIT windowCreated(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool Shell::eventFilter(QObject* watched, QEvent* event)
{
    // Without a tray nothing could bring the window back, unless the coach panel shows (its
    // "Open workspace" does): then closing the window ends the application. The event type is
    // looked at first: the window's own destruction still sends events here, and reading
    // `m_window` then would cast an object that is no longer a main window.
    if (event->type() == QEvent::Close && watched == m_window && !m_trayAvailable()
        && !m_panel->visible())
        QMetaObject::invokeMethod(this, &Shell::quitNorvail, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void Shell::floatCoach()
{
    m_panel->show();
}

void Shell::quitNorvail()
{
    launch([](QPointer<Shell> shell, AppModel& model) -> QCoro::Task<> {
        // A running capture stops before the process ends.
        auto pausing = model.pause();
        co_await pausing;
        if (shell)
            shell->m_quit();
    }(QPointer<Shell>(this), m_model));
}

void Shell::showAbout()
{
    if (!m_about) {
        m_about = new QDialog;
        m_about->setObjectName(QStringLiteral("about"));
        m_about->setWindowTitle(QStringLiteral("About Norvail"));
        m_about->setModal(false);
        auto* column = new QVBoxLayout(m_about);
        column->setSizeConstraint(QLayout::SetFixedSize);
        column->setContentsMargins(40, 32, 40, 32);
        column->setSpacing(Spacing::stack);
        auto* icon = new QLabel(m_about);
        icon->setObjectName(QStringLiteral("about.icon"));
        icon->setAlignment(Qt::AlignCenter);
        auto* name = new QLabel(QStringLiteral("Norvail"), m_about);
        name->setObjectName(QStringLiteral("about.name"));
        name->setFont(AppType::heading(22));
        name->setAlignment(Qt::AlignCenter);
        auto* version = new QLabel(m_about);
        version->setObjectName(QStringLiteral("about.version"));
        version->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
        column->addWidget(name);
        column->addWidget(version);
        // Sized by its labels alone the panel is narrower than its own title bar needs, and the
        // window manager cuts "About Norvail" down to "A… all".
        column->addItem(new QSpacerItem(aboutContentWidth, 0, QSizePolicy::Fixed));
    }
    // The icon and version as they are now: the window icon may have changed since.
    auto* icon = m_about->findChild<QLabel*>(QStringLiteral("about.icon"));
    const QIcon current = QApplication::windowIcon();
    icon->setPixmap(current.isNull() ? QPixmap() : current.pixmap(64, 64));
    icon->setVisible(!current.isNull());
    m_about->findChild<QLabel*>(QStringLiteral("about.version"))
        ->setText(
            QStringLiteral("Version %1").arg(aboutVersion(QApplication::applicationVersion())));
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

} // namespace norvail

#include "moc_shell.cpp"
