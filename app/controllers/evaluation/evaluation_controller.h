#pragma once

#include "app/controllers/controllers.h"
#include "core/clock/clock.h"
#include "core/clock/continuous_clock.h"
#include "core/concurrency/executor.h"
#include "core/evaluation/evaluation_failure.h"
#include "core/evaluation/evaluation_scenario.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

class FileDialogs;
class ProviderKeyStore;

// What the evaluation controller runs on; everything must outlive it.
struct EvaluationEnvironment {
    // Called only on `secretsExecutor`.
    ProviderKeyStore* keys = nullptr;
    Executor* secretsExecutor = nullptr;
    // The report's time stamp, and the replayed calls' dates.
    const WallClock* wallClock = nullptr;
    // Request durations and pauses.
    const ContinuousClock* continuousClock = nullptr;
    const CaptureClock* captureClock = nullptr;
    IdentifierSource* ids = nullptr;
    // The storage folder, checked and created at each use; throws when it is unavailable.
    std::function<std::filesystem::path()> storageFolder;
    // Where the folder dialog opens: the bundled fictional scenarios.
    std::filesystem::path scenarioFolder;
    FileDialogs* dialogs = nullptr;
    // The application's version, "" when there is none.
    std::string appBuild;
};

// Starts, follows and stops evaluation runs: a folder of fictional scripted calls replayed
// through the selected provider and model with the saved key and confirmed rates, every request
// sent through the analysis controller under the run's own usage session, and one private report
// written per run. Main thread only; one run at a time.
class ScenarioEvaluationController final : public EvaluationController {
    Q_OBJECT
public:
    static constexpr std::string_view folderTitle
        = "Choose a folder of fictional evaluation scenarios, such as Evaluation/discovery/dev.";
    static constexpr std::string_view folderAccept = "Run evaluation";
    static constexpr std::string_view engagedText
        = "End the call or request before running an evaluation.";
    static constexpr std::string_view ratesText
        = "Confirm and save rates for this provider and exact model first.";
    static constexpr std::string_view invalidFolderText
        = "That folder does not contain valid evaluation scenarios.";
    static constexpr std::string_view emptyFolderText = "That folder contains no scenario files.";

    explicit ScenarioEvaluationController(
        EvaluationEnvironment environment, QObject* parent = nullptr);
    ~ScenarioEvaluationController() override;

    [[nodiscard]] bool running() const override { return m_running; }
    [[nodiscard]] std::string status() const override { return m_status; }
    [[nodiscard]] std::optional<std::filesystem::path> lastReport() const override
    {
        return m_lastReport;
    }
    void chooseAndRun(AppModelServices& model, EvaluationVariant variant) override;
    void cancel() override;

    // The failure value of an exception thrown by a request of a run.
    [[nodiscard]] static EvaluationFailure failureOf(const std::exception_ptr& error);

private:
    struct Run;

    QCoro::Task<> choose(AppModelServices& model, EvaluationVariant variant);
    QCoro::Task<> start(
        AppModelServices& model, std::filesystem::path folder, EvaluationVariant variant);
    QCoro::Task<> runTask(Run run);
    // The first pre-check: nothing else may hold the provider.
    [[nodiscard]] bool engaged(AppModelServices& model) const;

    void setStatus(std::string status);

    EvaluationEnvironment m_env;
    bool m_running = false;
    std::string m_status { initialStatus };
    std::optional<std::filesystem::path> m_lastReport;
    // A folder is being chosen or the start's checks are waiting for the key.
    bool m_starting = false;
    // The running task's cancel token.
    std::optional<CancelToken> m_task;
};

} // namespace norvail
