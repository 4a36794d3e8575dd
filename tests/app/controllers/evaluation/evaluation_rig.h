#pragma once

#include "app/controllers/async/async.h"
#include "app/controllers/evaluation/evaluation_controller.h"
#include "app/model/app_model.h"
#include "core/clock/continuous_clock.h"
#include "core/json/json_coding.h"
#include "core/provider/usage_policy.h"
#include "platform/storage/storage_folder.h"
#include "tests/app/controllers/analysis/analysis_rig.h"
#include "tests/support/evaluation_answers.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_app_model_services.h"
#include "tests/support/qt/idle_controllers.h"

#include <QObject>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvail::test {

// The bundled fictional scenarios of the repository.
inline const std::filesystem::path bundledScenarios = NORVAIL_BUNDLED_SCENARIOS_DIR;

// An analysis controller that answers every request of a run at once with a valid answer for
// its input (or what `respond` says), or holds requests until the test releases them. Busy when
// the test says so.
class ScriptedAnalysis final : public IdleAnalysisController {
public:
    struct Sent {
        ReasoningProfile profile;
        std::string key;
        std::string chargeID;
        std::string sessionID;
        bool revealDetail = false;
    };

    [[nodiscard]] bool busy() const override { return isBusy; }

    QCoro::Task<std::string> transmit(ReasoningInput input, std::string key, AIProvider provider,
        std::string, std::string, UsagePolicy, std::string chargeID, std::string sessionID,
        ErrorDetail detail, CancelToken cancel) override
    {
        sent.push_back({ input.profile, std::move(key), std::move(chargeID), std::move(sessionID),
            detail == ErrorDetail::revealed });
        if (hold) {
            auto waiting = awaitCallback<bool>(
                this, [this](std::function<void(bool)> resume) { held.push_back(resume); });
            co_await waiting;
        }
        checkCancelled(cancel);
        if (respond)
            co_return respond(input);
        co_return providerAnswer(provider, evaluationAnswerText(input));
    }

    // Lets every held request go on.
    void release()
    {
        std::vector<std::function<void(bool)>> waiting;
        waiting.swap(held);
        for (auto& resume : waiting)
            resume(true);
    }

    bool isBusy = false;
    bool hold = false;
    std::function<std::string(const ReasoningInput&)> respond;
    std::vector<Sent> sent;
    std::vector<std::function<void(bool)>> held;
};

// A continuous clock that moves only when the test moves it.
class ManualContinuousClock final : public ContinuousClock {
public:
    [[nodiscard]] double now() const override { return seconds; }
    double seconds = 100.0;
};

// The real evaluation controller in the application model over fakes: a scripted analysis
// controller, a live call that is engaged when the test says so, keys in memory, the fixture's
// dialogs and folders. The wall clock stands at 2025-03-04 09:15:00 UTC and the time zone is UTC.
struct EvaluationRig {
    class Factory final : public IdleControllerFactory {
    public:
        explicit Factory(EvaluationRig& rig)
            : m_rig(rig)
        {
        }
        std::unique_ptr<AnalysisController> makeAnalysis() override
        {
            auto scripted = std::make_unique<ScriptedAnalysis>();
            m_rig.ai = scripted.get();
            return scripted;
        }
        std::unique_ptr<LiveCallController> makeLiveCall() override
        {
            auto stub = std::make_unique<StubLiveCall>();
            m_rig.live = stub.get();
            return stub;
        }
        std::unique_ptr<EvaluationController> makeEvaluation() override
        {
            AppModelFixture& app = *m_rig.fixture;
            auto controller = std::make_unique<ScenarioEvaluationController>(
                EvaluationEnvironment { .keys = &app.keys(),
                    .secretsExecutor = &app.executor(),
                    .wallClock = &app.wallClock(),
                    .continuousClock = &m_rig.continuous,
                    .captureClock = &app.captureClock(),
                    .ids = &app.ids(),
                    .storageFolder = [] { return storageFolder(); },
                    .scenarioFolder = bundledScenarios,
                    .dialogs = &app.fileDialogs(),
                    .appBuild = "1.2.3" });
            m_rig.evaluation = controller.get();
            return controller;
        }

    private:
        EvaluationRig& m_rig;
    };

    static constexpr Date stampDate = 1'741'079'700.0 - unixEpochOffset;

    EvaluationRig()
    {
        qputenv("TZ", "UTC");
        tzset();
        fixture = std::make_unique<AppModelFixture>(&factory);
        fixture->wallClock().set(stampDate);
        fixture->load();
        QObject::connect(evaluation, &EvaluationController::changed, evaluation, [this] {
            if (statuses.empty() || statuses.back() != evaluation->status())
                statuses.push_back(evaluation->status());
        });
    }

    AppModel& model() { return fixture->model(); }

    // Selects the provider and model with a saved key and rates confirmed for a day.
    void select(AIProvider provider, const std::string& modelID, const std::string& key = "KEY")
    {
        model().setProvider(provider);
        model().setProviderModel(modelID);
        UsagePolicy policy = confirmedPolicy(provider, modelID);
        policy.rateValidUntil = stampDate + 86'400.0;
        ai->setPolicy(policy);
        fixture->keys().store(provider, key);
    }

    // Picks `folder` in the dialog of the next run of `variant` and settles.
    void run(
        const std::filesystem::path& folder, EvaluationVariant variant = EvaluationVariant::live)
    {
        fixture->fileDialogs().answer(FileChoice { .path = folder });
        evaluation->chooseAndRun(model(), variant);
        settle();
    }

    // Runs worker jobs and queued calls until nothing has moved for longer than a scenario's
    // stretch of turns without a request, each of which gives the event loop a turn.
    void settle()
    {
        int quiet = 0;
        for (int round = 0; round < 100'000 && quiet < 64; ++round) {
            const std::size_t ran = fixture->executor().runAll();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            quiet = ran == 0 ? quiet + 1 : 0;
        }
    }

    // A folder holding copies of the named bundled scenarios.
    std::filesystem::path scenarios(const std::vector<std::string>& names)
    {
        const std::filesystem::path folder = fixture->home() / ("set" + std::to_string(++m_sets));
        std::filesystem::create_directories(folder);
        for (const std::string& name : names)
            std::filesystem::copy_file(bundledScenarios / name, folder / name);
        return folder;
    }

    [[nodiscard]] Json report() const
    {
        std::ifstream in(*evaluation->lastReport());
        return parseJSON(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    Factory factory { *this };
    ManualContinuousClock continuous;
    std::unique_ptr<AppModelFixture> fixture;
    ScriptedAnalysis* ai = nullptr;
    StubLiveCall* live = nullptr;
    ScenarioEvaluationController* evaluation = nullptr;
    // Every status the controller showed, in order.
    std::vector<std::string> statuses;

private:
    int m_sets = 0;
};

} // namespace norvail::test
