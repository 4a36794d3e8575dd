// A live evaluation run over the bundled scenarios through the controller, with every answer at
// hand at once: the run's main-thread cost beyond the step machine (the event-loop turns between
// turns and requests, the status updates, the report write) and the longest stretch the window
// waits for the event loop. Peer in the same run: the same turns and answers through the step
// machine alone.
#include "app/controllers/evaluation/evaluation_controller.h"
#include "core/concurrency/serial_executor.h"
#include "core/evaluation/evaluation_run.h"
#include "platform/evaluation/scenario_folder.h"
#include "tests/app/controllers/evaluation/evaluation_rig.h"
#include "tests/support/temporary_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

using namespace norvail;

namespace {

// The step machine alone over the same scenarios and answers.
double coreRun(const std::vector<EvaluationScenario>& scenarios)
{
    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    QElapsedTimer clock;
    clock.start();
    EvaluationRun run({ .provider = test::evaluationProvider,
                          .model = std::string(test::evaluationModel),
                          .variant = EvaluationVariant::live,
                          .twoModel = false },
        scenarios, { &wallClock, &captureClock, &ids });
    while (true) {
        const EvaluationRun::Step step = run.next(0);
        if (step.finished())
            break;
        if (step.kind != EvaluationRun::Step::Kind::request)
            continue;
        run.answered(test::evaluationAnswerBody(test::evaluationAnswerText(step->input)), 0, 0);
    }
    return static_cast<double>(clock.nsecsElapsed()) * 1e-9;
}

void benchControllerRun(benchmark::State& state)
{
    const std::vector<EvaluationScenario> scenarios = ScenarioFolder::load(test::bundledScenarios);
    test::TemporaryFolder folder;
    test::FakeSecretStore keys;
    keys.store(test::evaluationProvider, "KEY");
    SerialExecutor secrets;
    test::ManualContinuousClock continuous;
    SystemWallClock wall;
    test::FakeCaptureClock capture;
    test::SequentialIdentifierSource ids;
    test::FakeFileDialogs dialogs;
    test::ScriptedAnalysis ai;
    UsagePolicy policy
        = test::confirmedPolicy(test::evaluationProvider, std::string(test::evaluationModel));
    policy.rateValidUntil = wall.now() + 86'400.0;
    ai.setPolicy(policy);
    test::FakeAppModelServices services(OpportunityState {});
    services.analysis = &ai;
    services.selectedProvider = test::evaluationProvider;
    services.model = std::string(test::evaluationModel);
    ScenarioEvaluationController evaluation(EvaluationEnvironment { .keys = &keys,
        .secretsExecutor = &secrets,
        .wallClock = &wall,
        .continuousClock = &continuous,
        .captureClock = &capture,
        .ids = &ids,
        .storageFolder = [&folder] { return folder.path(); },
        .scenarioFolder = test::bundledScenarios,
        .dialogs = &dialogs,
        .appBuild = "" });

    double runSeconds = 0;
    double longestGap = 0;
    for (auto _ : state) {
        // A zero timer stands for the window's own events: the longest wait between two of its
        // ticks is the longest the window waits for the run.
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            gap = std::max(gap, static_cast<double>(sinceTick.nsecsElapsed()) * 1e-9);
            sinceTick.restart();
        });
        dialogs.answer({ .path = test::bundledScenarios });
        const std::size_t before = ai.sent.size();
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        tick.start();
        evaluation.chooseAndRun(services, EvaluationVariant::live);
        bool started = false;
        const QMetaObject::Connection watch = QObject::connect(&evaluation,
            &EvaluationController::changed, [&] { started = started || evaluation.running(); });
        while (!started || evaluation.running())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QObject::disconnect(watch);
        runSeconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        tick.stop();
        longestGap = gap;
        if (!evaluation.status().starts_with("Evaluation finished. ") || ai.sent.size() == before) {
            state.SkipWithError(
                ("the run did not finish validated: " + evaluation.status()).c_str());
            return;
        }
    }
    const double peer = coreRun(scenarios);
    state.counters["run_s"] = runSeconds;
    state.counters["core_s"] = peer;
    state.counters["vs_core"] = runSeconds / peer;
    state.counters["longest_gap_ms"] = longestGap * 1e3;
}

BENCHMARK(benchControllerRun)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
