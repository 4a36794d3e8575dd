#include "app/shell/run_norvail.h"

#include "app/capture/system_capture.h"
#include "app/controllers/async/qt_main_executor.h"
#include "app/controllers/async/qt_scheduler.h"
#include "app/controllers/live_call/live_call_controller.h"
#include "app/controllers/provider/provider_transport.h"
#include "app/design/app_type.h"
#include "app/design/system_scheme.h"
#include "app/model/app_model.h"
#include "app/screens/coach/coach_view.h"
#include "app/screens/live/live_devices.h"
#include "app/screens/workspace/workspace_window.h"
#include "app/shell/coach_panel.h"
#include "app/shell/desktop_services.h"
#include "app/shell/instance_guard.h"
#include "app/shell/platform_choice.h"
#include "app/shell/shell.h"
#include "app/shell/termination_signals.h"
#include "app/shell/window_icon.h"
#include "core/clock/clock.h"
#include "core/concurrency/serial_executor.h"
#include "platform/files/atomic_file.h"
#include "platform/secrets/secret_service_key_store.h"
#include "platform/settings/settings_store.h"
#include "platform/speech/vosk_runtime.h"
#include "platform/storage/storage_folder.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>

namespace {

std::optional<std::string> environment(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name).toStdString();
}

// "--dev-home DIR" keeps data in DIR/data and settings in DIR/config; a relative DIR is taken
// from the working folder. False, after saying why, when DIR is missing or empty.
bool applyDevHome(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dev-home") != 0)
            continue;
        std::error_code error;
        const std::filesystem::path home = i + 1 < argc && argv[i + 1][0] != '\0'
            ? std::filesystem::absolute(argv[i + 1], error).lexically_normal()
            : std::filesystem::path();
        if (home.empty() || error) {
            std::fprintf(stderr, "--dev-home needs the folder to keep data and settings in.\n");
            return false;
        }
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    }
    return true;
}

// Whether a message box can be seen: a desktop's display, not the offscreen platform of tests
// and scripts.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QStringLiteral("xcb") || platform.startsWith(QStringLiteral("wayland"));
}

// The bundled fictional evaluation scenarios: the installed ones beside the executable's prefix,
// else the source tree's when run from the build folder.
std::filesystem::path bundledScenarios()
{
    const std::filesystem::path relative
        = std::filesystem::path("evaluation") / "discovery" / "dev";
    const std::filesystem::path installed
        = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".."
        / "share" / "norvail" / relative;
    std::error_code error;
    if (std::filesystem::is_directory(installed, error))
        return installed.lexically_normal();
    return std::filesystem::path(NORVAIL_SOURCE_DIR) / relative;
}

// Writes NORVAIL_READY_FILE once, at the first paint of the window after the open opportunity
// was published.
class ReadyMarker final : public QObject {
public:
    ReadyMarker(norvail::AppModel& model, QString file)
        : m_model(model)
        , m_file(std::move(file))
    {
    }
    QPointer<QWidget> window;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_model.ready() && window && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == window) {
            QFile marker(m_file);
            if (marker.open(QIODevice::WriteOnly))
                marker.write("ready\n");
            qApp->removeEventFilter(this);
        }
        return false;
    }

private:
    norvail::AppModel& m_model;
    QString m_file;
};

// The production controllers, with the window icon the shell draws.
class ShellControllerFactory final : public norvail::ProductionControllerFactory {
public:
    explicit ShellControllerFactory(norvail::SystemScheme& scheme)
        : m_scheme(scheme)
    {
    }
    std::unique_ptr<norvail::WindowIconController> makeWindowIcon() override
    {
        return std::make_unique<norvail::WindowIcon>(m_scheme);
    }

private:
    norvail::SystemScheme& m_scheme;
};

// Everything this process writes is the consultant's alone, including what libraries write on
// their own (Qt's file dialog keeps the folders of backups and exports in QtProject.conf), and
// no core dump may carry transcripts or a key out of memory. Returns the umask the process was
// started with, which the programs it starts get back.
mode_t keepPrivate()
{
    const mode_t started = ::umask(077);
    const rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return started;
}

} // namespace

namespace norvail {

int runNorvail(int argc, char** argv, const ProviderRoute& route)
{
    const mode_t startedUmask = keepPrivate();
    if (!applyDevHome(argc, argv))
        return 2;
    if (auto platform = preferredPlatform(environment("QT_QPA_PLATFORM"), environment("DISPLAY")))
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvail"));
    QApplication::setApplicationVersion(QStringLiteral(NORVAIL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("norvail"));
    QApplication::setQuitOnLastWindowClosed(false);
    AppType::registerFonts();

    // The guard and every store use the one storage folder. Without a home folder there is
    // none: each store says so, and the guard keeps to one process through the runtime folder.
    std::filesystem::path dataFolder;
    try {
        dataFolder = storageFolderPath();
    } catch (const FileError&) {
        dataFolder.clear();
    }
    InstanceGuard guard(InstanceGuard::defaultRuntimeFolder(), dataFolder);
    if (!guard.acquire()) {
        if (guard.notifyRunning())
            return 0;
        const std::string text = fmt::format(
            "Norvail is already running with the data folder {}, and it did not answer. Close "
            "it before starting Norvail again.",
            dataFolder.string());
        std::fprintf(stderr, "%s\n", text.c_str());
        if (hasDisplay())
            QMessageBox::warning(nullptr, QStringLiteral("Norvail"), QString::fromStdString(text));
        return 1;
    }
    // Browsers and file managers opened from here get the umask the consultant started with.
    DesktopUrlOpener urlOpener(startedUmask);
    urlOpener.install();

    // Workers released while jobs are still queued are joined here, never on the UI thread.
    auto reaper = std::make_shared<SerialExecutor>();
    SerialExecutor secrets;
    SecretServiceKeyStore keys;
    SettingsStore settings(SettingsStore::defaultFolder());
    BootContinuousClock continuousClock;
    QtScheduler scheduler(continuousClock);
    SystemWallClock wallClock;
    SteadyCaptureClock captureClock;
    RandomIdentifierSource ids;
    PortalSystemScheme systemScheme;
    ShellControllerFactory factory(systemScheme);
    // Cloud analysis: its usage-file worker and its one network client.
    SerialExecutor ledgerWorker;
    NetworkProviderTransport transport;
    factory.analysis = AnalysisEnvironment { .settings = &settings,
        .keys = &keys,
        .secretsExecutor = &secrets,
        .ledgerExecutor = &ledgerWorker,
        .scheduler = &scheduler,
        .wallClock = &wallClock,
        .continuousClock = &continuousClock,
        .captureClock = &captureClock,
        .ids = &ids,
        .transport = &transport,
        .sessions = {} };
    std::shared_ptr<ProviderTransport> routed;
    if (route) {
        routed = route(transport);
        factory.analysis->transport = routed.get();
    }

    // Evaluation runs: their folder dialog opens at the bundled fictional scenarios.
    QtFileDialogs evaluationDialogs;
    factory.evaluation = EvaluationEnvironment { .keys = &keys,
        .secretsExecutor = &secrets,
        .wallClock = &wallClock,
        .continuousClock = &continuousClock,
        .captureClock = &captureClock,
        .ids = &ids,
        .storageFolder = [] { return storageFolder(); },
        .scenarioFolder = bundledScenarios(),
        .dialogs = &evaluationDialogs,
        .appBuild = NORVAIL_VERSION };

    // Live calls record through the sound server; capture answers on the main thread.
    QtMainExecutor mainExecutor;
    // Without a storage folder no model pack is looked for, least of all in the working folder.
    SystemCapture capture(mainExecutor, captureClock,
        dataFolder.empty() ? std::filesystem::path("/nonexistent") : dataFolder,
        VoskRuntime::defaultLibraryPath(QCoreApplication::applicationDirPath().toStdString()));
    factory.liveCall = LiveCallEnvironment { .preferences = &settings,
        .scheduler = &scheduler,
        .wallClock = &wallClock,
        .captureClock = &captureClock,
        .ids = &ids,
        .makeAdapter = [&capture] { return capture.makeAdapter(); } };

    // Timing samples and capture reports, written under the storage folder.
    factory.diagnostics = DiagnosticsEnvironment { .wallClock = &wallClock,
        .captureClock = &captureClock,
        .storageFolder = [] { return storageFolder(); } };

    AppModelEnvironment env;
    env.settings = &settings;
    env.keys = &keys;
    env.secretsExecutor = &secrets;
    env.scheduler = &scheduler;
    env.wallClock = &wallClock;
    env.captureClock = &captureClock;
    env.ids = &ids;
    env.storageFolder = [] { return storageFolder(); };
    env.makeExecutor = [reaper] {
        return std::shared_ptr<Executor>(new SerialExecutor,
            [reaper](Executor* executor) { reaper->post([executor] { delete executor; }); });
    };
    AppModel model(std::move(env), factory);
    // While the Live call page shows an opportunity a call can start in, the speech models of
    // its language stay loaded.
    const auto keepSpeech = [&model, &capture] {
        const std::shared_ptr<const OpportunityState> state
            = model.ready() ? model.state() : nullptr;
        capture.keepSpeechReady(model.page() == WorkspacePage::live && state && !state->isDemo
                ? std::optional(callSpeechLocale(*state))
                : std::nullopt);
    };
    for (const auto signal :
        { &AppModel::pageChanged, &AppModel::readyChanged, &AppModel::stateChanged })
        QObject::connect(&model, signal, &model, keepSpeech);

    std::unique_ptr<ReadyMarker> marker;
    if (const auto file = environment("NORVAIL_READY_FILE"); file && !file->empty()) {
        marker = std::make_unique<ReadyMarker>(model, QString::fromStdString(*file));
        application.installEventFilter(marker.get());
        // The opened record may look like the one shown before; ask for a paint either way.
        QObject::connect(&model, &AppModel::readyChanged, marker.get(), [&marker] {
            if (marker->window)
                marker->window->update();
        });
    }

    QtFileDialogs fileDialogs;
    DesktopRevealService reveal;
    Shell shell(model, [&model, &systemScheme, &fileDialogs, &reveal, &capture] {
        return new WorkspaceWindow(model, systemScheme, { fileDialogs, reveal }, capture.devices());
    });
    QObject::connect(&shell, &Shell::windowCreated, &shell, [&shell, &marker](QMainWindow* window) {
        auto* workspace = static_cast<WorkspaceWindow*>(window);
        QObject::connect(
            workspace, &WorkspaceWindow::floatCoachRequested, &shell, &Shell::floatCoach);
        if (marker)
            marker->window = window;
    });
    // The floating panel shows the compact coach; its "Open workspace" reopens the window.
    QObject::connect(&shell.coachPanel(), &CoachPanelController::panelCreated, &shell,
        [&model, &shell](CoachPanel* panel) {
            auto* coach = new CoachView(model, CoachLayout::compact);
            coach->setOpenWorkspace([&shell] { shell.openWorkspace(); });
            // "Open workspace" stays in view under the scrolling coach.
            QWidget* foot = coach->takeFoot();
            panel->setContent(coach, foot);
        });
    QObject::connect(&guard, &InstanceGuard::openRequested, &shell, &Shell::openWorkspace);
    // A kill from the session or a terminal quits as the menu's Quit does.
    TerminationSignals termination;
    QObject::connect(
        &termination, &TerminationSignals::terminationRequested, &shell, &Shell::quitNorvail);
    shell.showTray();
    shell.openWorkspace();
    return QApplication::exec();
}

} // namespace norvail
