#pragma once

#include "app/model/app_model.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"
#include "tests/support/qt/fake_capture_adapter.h"
#include "tests/support/qt/fake_file_dialogs.h"
#include "tests/support/qt/fake_scheduler.h"
#include "tests/support/qt/fake_secret_store.h"
#include "tests/support/temporary_folder.h"

#include <QByteArray>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace norvail::test {

// The real application model over fakes: a private HOME with its XDG folders (so the SQLite
// stores and the settings file are real files in a temporary folder), keys in memory, every
// worker job on one manual executor, timers on a fake scheduler, fixed clocks and sequential
// identifiers. The model is made on first use, so a test can write settings before. Controllers
// come from `factory` (the production stand-ins unless a test passes its own fakes).
class AppModelFixture {
public:
    explicit AppModelFixture(ControllerFactory* factory = nullptr);
    ~AppModelFixture();
    AppModelFixture(const AppModelFixture&) = delete;
    AppModelFixture& operator=(const AppModelFixture&) = delete;

    [[nodiscard]] AppModel& model();
    [[nodiscard]] bool modelMade() const noexcept { return m_model != nullptr; }
    // Drops the model (and its settings store), as quitting does; the files stay.
    void restart();

    [[nodiscard]] SettingsStore& settings();
    [[nodiscard]] ManualExecutor& executor() noexcept { return m_executor; }
    [[nodiscard]] FakeScheduler& scheduler() noexcept { return m_scheduler; }
    [[nodiscard]] FakeSecretStore& keys() noexcept { return m_keys; }
    // The file dialogs the screens under test are given.
    [[nodiscard]] FakeFileDialogs& fileDialogs() noexcept { return m_fileDialogs; }
    [[nodiscard]] FakeWallClock& wallClock() noexcept { return m_wallClock; }
    [[nodiscard]] FakeCaptureClock& captureClock() noexcept { return m_captureClock; }
    [[nodiscard]] SequentialIdentifierSource& ids() noexcept { return m_ids; }
    // The scripted capture adapter a live call controller made by a test's factory may use; its
    // cutoffs read the fixture's capture clock.
    [[nodiscard]] FakeCaptureAdapter& capture() noexcept { return *m_capture; }
    [[nodiscard]] std::shared_ptr<FakeCaptureAdapter> captureAdapter() const { return m_capture; }
    [[nodiscard]] const std::filesystem::path& home() const noexcept { return m_home.path(); }
    // "$XDG_DATA_HOME/Norvail".
    [[nodiscard]] std::filesystem::path storageFolder() const;
    [[nodiscard]] std::filesystem::path configFolder() const;

    // Runs worker jobs and queued calls until neither is left; with `only`, runs only the
    // executors it accepts (the others keep their jobs).
    void settle(const std::function<bool(const ManualExecutor&)>& only = {});
    // From now on every opening gets an executor of its own (listed in `openings`), so tests can
    // answer openings out of order. Before, all work shares `executor()`.
    void separateOpenings() { m_separate = true; }
    [[nodiscard]] const std::vector<std::shared_ptr<ManualExecutor>>& openings() const
    {
        return m_openings;
    }
    // Starts `task`, settles, and returns its result; fails the test when it did not finish.
    template <typename T> T run(QCoro::Task<T> task);
    void run(QCoro::Task<> task);
    // `load()` of the model, settled.
    void load();

private:
    TemporaryFolder m_home;
    std::optional<QByteArray> m_savedEnvironment[4];
    ControllerFactory* m_factory;
    std::unique_ptr<ControllerFactory> m_ownFactory;
    ManualExecutor m_executor;
    FakeScheduler m_scheduler;
    FakeSecretStore m_keys;
    FakeFileDialogs m_fileDialogs;
    FakeWallClock m_wallClock;
    FakeCaptureClock m_captureClock;
    SequentialIdentifierSource m_ids;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<AppModel> m_model;
    QObject m_context;
    bool m_separate = false;
    std::vector<std::shared_ptr<ManualExecutor>> m_openings;
    std::shared_ptr<FakeCaptureAdapter> m_capture
        = std::make_shared<FakeCaptureAdapter>(&m_captureClock);
};

template <typename T> T AppModelFixture::run(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::connect(std::move(task), &m_context, [&result](T value) { result = std::move(value); });
    settle();
    if (!result)
        throw std::logic_error("the flow did not finish");
    return std::move(*result);
}

} // namespace norvail::test
