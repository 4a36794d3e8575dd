/*
 * Times replaying the bundled evaluation scenarios, alone and as a full evaluation run with one
 * model or two, answered at once by canned bodies. bundled() reads the scenario files once per
 * process. replaySessions and runEvaluation each return a Timing of total seconds, per-turn
 * seconds and request count, and report turns a Timing into counters, including ratios to a replay
 * baseline and to a goal. benchRun measures that baseline once before its loop and ends the
 * benchmark at the first run whose requests were not all validated.
 */
#include "core/evaluation/evaluation_run.h"
#include "core/evaluation/evaluation_scenario.h"
#include "core/evaluation/evaluation_session.h"
#include "core/record/timing_sample.h"
#include "tests/support/evaluation_answers.h"
#include "tests/support/fake_clock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norvail {
namespace {

// The bundled scenarios, read once.
const std::vector<EvaluationScenario>& bundled()
{
    // A function-local static is built once, on first call, and C++ makes that initialisation
    // thread-safe.
    static const std::vector<EvaluationScenario> scenarios = [] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(NORVAIL_BUNDLED_SCENARIOS_DIR))
            names.push_back(entry.path().filename().string());
        std::vector<EvaluationScenario> loaded;
        // Directory order is unspecified, so the names pass through scenarioFileNames, whose
        // result decides which files load and in what order.
        for (const std::string& name : EvaluationScenarioFiles::scenarioFileNames(names)) {
            std::ifstream file(std::filesystem::path(NORVAIL_BUNDLED_SCENARIOS_DIR) / name);
            std::stringstream text;
            text << file.rdbuf();
            loaded.push_back(EvaluationScenarioFiles::decode(text.str()));
        }
        return loaded;
    }();
    return scenarios;
}

// Seconds since the steady clock's epoch; only differences between two readings mean anything.
double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Timing {
    double total = 0;
    std::vector<double> perTurn;
    std::size_t requests = 0;
    // Set only by runEvaluation; replay timings leave it false.
    bool completed = false;
};

// Every turn added to a session and the cue refreshed with cloud coaching inactive: what a
// replay costs before any request.
Timing replaySessions()
{
    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    Timing timing;
    const double start = seconds();
    for (const EvaluationScenario& scenario : bundled()) {
        // The session is built for cloud use, but each cue refresh passes cloudActive false, so no
        // request is made.
        EvaluationSession session(scenario, /*cloud=*/true, { &wallClock, &captureClock, &ids });
        for (const EvaluationScenario::Turn& turn : scenario.turns) {
            const double before = seconds();
            session.add(turn);
            benchmark::DoNotOptimize(session.refreshCue(/*cloudActive=*/false));
            // Each turn's time covers both adding the turn and refreshing the cue.
            timing.perTurn.push_back(seconds() - before);
        }
    }
    timing.total = seconds() - start;
    return timing;
}

// The whole run with an answerer that returns a valid answer at once. A turn's time runs from
// the step that adds it to the step that adds the next, so it covers the turn's requests.
Timing runEvaluation(bool twoModel)
{
    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    EvaluationRun run({ .provider = test::evaluationProvider,
                          .model = std::string(test::evaluationModel),
                          .variant = EvaluationVariant::live,
                          .twoModel = twoModel },
        bundled(), { &wallClock, &captureClock, &ids });
    Timing timing;
    const double start = seconds();
    // A turn is identified by its session together with that session's clock; a change in either
    // starts a new turn.
    const EvaluationSession* turnSession = nullptr;
    double turnClock = -1;
    double turnStart = start;
    for (;;) {
        const double before = seconds();
        EvaluationRun::Step step = run.next(before);
        const EvaluationSession* session = run.session();
        // The previous turn's time closes at the start of the step that shows the new turn, so it
        // includes every step in between.
        if (session != nullptr && (session != turnSession || session->clock() != turnClock)) {
            if (turnSession != nullptr)
                timing.perTurn.push_back(before - turnStart);
            turnSession = session;
            turnClock = session->clock();
            turnStart = before;
        }
        if (step.finished())
            break;
        // Only request steps need an answer; any other step just moves the run on.
        if (step.kind != EvaluationRun::Step::Kind::request)
            continue;
        const double sent = seconds();
        const std::string body
            = test::evaluationAnswerBody(test::evaluationAnswerText(step->input));
        const double now = seconds();
        // The run is told the latency, now minus sent, and the time the answer arrived.
        run.answered(body, now - sent, now);
        ++timing.requests;
    }
    timing.total = seconds() - start;
    // total plus start is the end time, so this closes the last turn, which no later step would
    // close.
    timing.perTurn.push_back(timing.total + start - turnStart);
    // Complete means no stop reason, exactly one record per answered request, and every record
    // validated.
    timing.completed = !run.stopReason() && run.records().size() == timing.requests
        && std::ranges::all_of(run.records(), &EvaluationRequestRecord::validated);
    return timing;
}

void report(benchmark::State& state, const Timing& timing, const Timing& replay, double goal)
{
    using TimingSummary::percentile;
    state.counters["run_s"] = timing.total;
    state.counters["requests"] = static_cast<double>(timing.requests);
    state.counters["turns"] = static_cast<double>(timing.perTurn.size());
    // percentile gives no value for an empty list, reported as 0.
    state.counters["turn_p50_us"] = percentile(timing.perTurn, 0.5).value_or(0) * 1e6;
    state.counters["turn_p95_us"] = percentile(timing.perTurn, 0.95).value_or(0) * 1e6;
    state.counters["vs_replay"] = timing.total / replay.total;
    state.counters["vs_goal_s"] = timing.total / goal;
}

void benchSessionReplay(benchmark::State& state)
{
    Timing timing;
    for (auto _ : state)
        timing = replaySessions();
    // The replay is its own baseline and the goal is 1 second, so vs_replay is 1 and vs_goal_s
    // equals run_s.
    report(state, timing, timing, 1);
}

void benchRun(benchmark::State& state, bool twoModel, double goal)
{
    // The baseline is measured once, outside the benchmark loop.
    const Timing replay = replaySessions();
    Timing timing;
    for (auto _ : state) {
        timing = runEvaluation(twoModel);
        // One unvalidated request ends the benchmark with an error and no counters.
        if (!timing.completed) {
            state.SkipWithError("a request of the run was not validated");
            return;
        }
    }
    report(state, timing, replay, goal);
}

// Goals: a single-model live run under 0.25 s and within 8 times the replay; a two-model run
// under 0.5 s and within 15 times.
void benchLiveRun(benchmark::State& state)
{
    benchRun(state, /*twoModel=*/false, 0.25);
}
void benchTwoModelRun(benchmark::State& state)
{
    benchRun(state, /*twoModel=*/true, 0.5);
}

BENCHMARK(benchSessionReplay)->Unit(benchmark::kMillisecond);
BENCHMARK(benchLiveRun)->Unit(benchmark::kMillisecond);
BENCHMARK(benchTwoModelRun)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace norvail
