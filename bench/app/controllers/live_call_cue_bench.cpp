/*
 * Times how long a finalized meeting line takes to become a new cue on screen, counted from its
 * push into the harness's capture to the repaint of a QLabel showing that cue. Setup saves 2,000
 * filler lines and waits until the state holds exactly that many sources. Each of the 120 measured
 * lines advances both clocks, pushes one rule line, and drives worker jobs and queued events until
 * the stateChanged handler records a different, non-empty cue id. The per-line latencies give the
 * median and 95th-percentile counters, and executor job time is reported as a share of total
 * latency.
 */
#include "bench/app/qt_bench_main.h"
#include "core/record/timing_sample.h"
#include "tests/app/controllers/live_call/live_call_harness.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

using namespace norvail;
using namespace norvail::test;

namespace {

using Clock = std::chrono::steady_clock;

// Lines the local rules answer with a question, in turn.
constexpr const char* ruleLines[] = {
    "Honestly we need ai for the intake team line {}",
    "Please send me some information about it first {}",
    "There is no owner for the renewals process {}",
};
// linesBefore is also the exact source count the setup waits for before any line is measured.
constexpr int linesBefore = 2'000;
constexpr int measuredLines = 120;
constexpr double goalMilliseconds = 50;

std::string numbered(std::string_view pattern, int number)
{
    std::string text(pattern);
    const std::size_t slot = text.find("{}");
    return text.replace(slot, 2, std::to_string(number));
}

// Runs worker jobs and queued calls until `done`, adding the time spent in the store's worker
// jobs to `storeTime`.
template <typename Done>
bool settleUntil(AppModelFixture& fixture, Clock::duration& storeTime, Done done)
{
    // Each round runs pending worker jobs and then Qt events; after round 50, a round that ran no
    // job ends the wait, and done() is checked once more.
    for (int round = 0; round < 10'000; ++round) {
        const auto before = Clock::now();
        // Only the executor's jobs are added to storeTime; Qt event delivery is left out of the
        // store figure.
        const std::size_t ran = fixture.executor().runAll();
        storeTime += Clock::now() - before;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (done())
            return true;
        if (ran == 0 && round > 50)
            break;
    }
    return done();
}

} // namespace

// A local-only call with 2,000 lines saved: each finalized meeting line calling for a local rule
// question, timed from its delivery by capture to a repainted label showing the new cue. Goal:
// the 95th percentile within 50 ms.
static void benchFinalLineToLocalCue(benchmark::State& run)
{
    LiveCallHarness harness;
    AppModel& model = harness.model();
    QLabel label;
    label.resize(480, 60);
    label.show();
    std::string shownCueID;
    Clock::time_point shownAt;
    // Ignores state changes that keep the same cue id (an empty id when there is no cue), so
    // shownAt is stamped only when a different cue appears.
    QObject::connect(&model, &AppModel::stateChanged, &label, [&] {
        const auto& cue = model.state()->cue;
        const std::string id = cue ? cue->id : std::string();
        if (id == shownCueID)
            return;
        label.setText(QString::fromStdString(cue ? cue->text : std::string()));
        // repaint() paints synchronously, so the shownAt taken just after it includes the paint.
        label.repaint();
        shownCueID = id;
        shownAt = Clock::now();
    });

    harness.start();
    auto& capture = harness.capture();
    auto& clock = harness.fixture.captureClock();
    const double base = clock.now() - 10'000;
    for (int i = 0; i < linesBefore; ++i)
        capture.push(transcript(
            "Our intake runs on paper forms and a shared inbox number " + std::to_string(i),
            Channel::meeting, base + i * 4, base + i * 4 + 3));
    Clock::duration ignored {};
    // Store time during setup is discarded; only the count of saved sources matters.
    if (!settleUntil(harness.fixture, ignored,
            [&] { return harness.state()->sources.size() == std::size_t { linesBefore }; })) {
        run.SkipWithError("the earlier lines were not saved");
        return;
    }

    std::vector<double> latencies;
    Clock::duration storeTotal {};
    Clock::duration latencyTotal {};
    for (auto _ : run) {
        for (int i = 0; i < measuredLines; ++i) {
            // Earlier questions have expired, so each line may bring its own.
            harness.fixture.wallClock().advance(120);
            // The 5-unit step keeps each new line, spanning now-3 to now-0.5, after the previous
            // one.
            clock.advance(5);
            const std::string text = numbered(ruleLines[i % 3], i);
            // Snapshot of the shown cue, so a change can be told from the cue already on screen.
            const std::string before = shownCueID;
            Clock::duration storeTime {};
            const auto delivered = Clock::now();
            capture.push(transcript(text, Channel::meeting, clock.now() - 3, clock.now() - 0.5));
            const bool shown = settleUntil(harness.fixture, storeTime,
                [&] { return shownCueID != before && !shownCueID.empty(); });
            // The new cue must cite the new line.
            const auto& cue = model.state()->cue;
            const std::string lineID = harness.line(text).id;
            // Fails the run when the wait timed out, there is no cue, or none of the cue's refs
            // carries the pushed line's id.
            if (!shown || !cue || std::ranges::none_of(cue->refs, [&](const SourceRef& ref) {
                    return ref.id == lineID;
                })) {
                run.SkipWithError("a line did not bring its own local cue");
                return;
            }
            // Both ends come from steady_clock: delivered is taken before the push, and shownAt is
            // set by the label handler after the repaint.
            const auto latency = shownAt - delivered;
            latencies.push_back(std::chrono::duration<double, std::milli>(latency).count());
            latencyTotal += latency;
            storeTotal += storeTime;
            // Let the rest of the line's work finish outside the measurement.
            settleUntil(harness.fixture, storeTime, [] { return false; });
        }
    }
    // value_or(0) reports 0 when percentile yields no value.
    const double median = TimingSummary::percentile(latencies, 0.5).value_or(0);
    const double p95 = TimingSummary::percentile(latencies, 0.95).value_or(0);
    run.counters["lines_in_call"] = static_cast<double>(harness.lines(Channel::meeting).size());
    run.counters["median_ms"] = median;
    run.counters["p95_ms"] = p95;
    // A p95 of 40 ms gives 0.8; any value above 1 misses the goal.
    run.counters["p95_of_goal"] = p95 / goalMilliseconds;
    run.counters["store_share"] = std::chrono::duration<double>(storeTotal).count()
        / std::chrono::duration<double>(latencyTotal).count();
}
// A single iteration; the 120 lines of that iteration supply the samples.
BENCHMARK(benchFinalLineToLocalCue)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return norvail::bench::runWidgetBenchmarks(argc, argv);
}
