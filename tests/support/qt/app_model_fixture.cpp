/*
 * Builds the real application model over fakes inside a private home folder, then puts the process
 * environment back. The constructor points HOME and the three XDG variables into the temporary
 * folder, saving any earlier values. `settings()` and `model()` are made on first call, and the
 * model takes pointers to the fixture's own fakes, so it must not outlive the fixture. `settle`
 * drives the shared executor, any per-opening executors and the Qt event loop until nothing runs
 * for a few rounds; `run` uses it to carry a coroutine flow to its end.
 */
#include "tests/support/qt/app_model_fixture.h"

#include "platform/storage/storage_folder.h"
#include "tests/support/qt/idle_controllers.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <stdexcept>

namespace norvail::test {

namespace {

// The variables the constructor overrides and the destructor restores; each index matches the same
// slot of m_savedEnvironment.
constexpr const char* environmentNames[4]
    = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR" };

} // namespace

AppModelFixture::AppModelFixture(ControllerFactory* factory)
    : m_factory(factory)
{
    // Only variables that are set are saved, so the destructor can unset the rest instead of
    // leaving them as empty strings.
    for (int i = 0; i < 4; ++i) {
        if (qEnvironmentVariableIsSet(environmentNames[i]))
            m_savedEnvironment[i] = qgetenv(environmentNames[i]);
    }
    const std::string home = m_home.path().string();
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + "/data"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home));
    // Without a factory from the test, the fixture owns an idle one and m_factory points into
    // m_ownFactory.
    if (m_factory == nullptr) {
        m_ownFactory = std::make_unique<IdleControllerFactory>();
        m_factory = m_ownFactory.get();
    }
    m_scheduler.follow(m_wallClock);
    m_scheduler.follow(m_captureClock);
}

AppModelFixture::~AppModelFixture()
{
    // The model is dropped before the environment is restored, so its teardown still sees the
    // private folders.
    m_model.reset();
    for (int i = 0; i < 4; ++i) {
        if (m_savedEnvironment[i])
            qputenv(environmentNames[i], *m_savedEnvironment[i]);
        else
            qunsetenv(environmentNames[i]);
    }
}

SettingsStore& AppModelFixture::settings()
{
    if (!m_settings)
        m_settings = std::make_unique<SettingsStore>(configFolder());
    return *m_settings;
}

AppModel& AppModelFixture::model()
{
    if (!m_model) {
        AppModelEnvironment environment;
        environment.settings = &settings();
        environment.keys = &m_keys;
        environment.secretsExecutor = &m_executor;
        environment.scheduler = &m_scheduler;
        environment.wallClock = &m_wallClock;
        environment.captureClock = &m_captureClock;
        environment.ids = &m_ids;
        environment.storageFolder = [] { return norvail::storageFolder(); };
        // In separate mode each call makes and records a new executor. Otherwise it hands out
        // m_executor through a shared_ptr with a no-op deleter, so the model never deletes the
        // fixture's member.
        environment.makeExecutor = [this]() -> std::shared_ptr<Executor> {
            if (m_separate) {
                m_openings.push_back(std::make_shared<ManualExecutor>());
                return m_openings.back();
            }
            return std::shared_ptr<Executor>(&m_executor, [](Executor*) {});
        };
        m_model = std::make_unique<AppModel>(std::move(environment), *m_factory);
    }
    return *m_model;
}

void AppModelFixture::restart()
{
    // Settling first lets queued work finish against the old model; the next model() or settings()
    // call then builds fresh ones over the same files.
    settle();
    m_model.reset();
    m_settings.reset();
}

std::filesystem::path AppModelFixture::storageFolder() const
{
    return m_home.path() / "data" / "Norvail";
}
std::filesystem::path AppModelFixture::configFolder() const
{
    return m_home.path() / "config" / "Norvail";
}

void AppModelFixture::settle(const std::function<bool(const ManualExecutor&)>& only)
{
    int quietRounds = 0;
    // Ends after three rounds in a row run no executor job, or after 10,000 rounds; a job that
    // posts another job every round runs into the cap, and the loop then returns without reporting
    // it.
    for (int round = 0; round < 10'000 && quietRounds < 3; ++round) {
        std::size_t ran = 0;
        if (!only || only(m_executor))
            ran += m_executor.runAll();
        // An executor made by a job below is run in the next round.
        const auto openings = m_openings;
        for (const auto& opening : openings)
            if (!only || only(*opening))
                ran += opening->runAll();
        // Qt events are processed but not counted in `ran`; only executor jobs reset the quiet
        // count.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        quietRounds = ran == 0 ? quietRounds + 1 : 0;
    }
}

void AppModelFixture::run(QCoro::Task<> task)
{
    // The lambda sets `done` when the task completes; if settling leaves it unfinished, a
    // logic_error is thrown.
    bool done = false;
    QCoro::connect(std::move(task), &m_context, [&done] { done = true; });
    settle();
    if (!done)
        throw std::logic_error("the flow did not finish");
}

void AppModelFixture::load()
{
    run(model().load());
}

} // namespace norvail::test
