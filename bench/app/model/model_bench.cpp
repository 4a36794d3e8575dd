#include "app/model/app_model.h"
#include "app/shell/window_icon.h"
#include "bench/app/qt_bench_main.h"
#include "core/storage/demo_replay.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/fake_system_scheme.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace norvail;

namespace {

using Clock = std::chrono::steady_clock;

// Reports the median of `samples` and its share of `goal` (below 1 meets it).
void reportMedian(
    benchmark::State& run, std::vector<Clock::duration> samples, std::chrono::nanoseconds goal)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const double median
        = std::chrono::duration<double, std::nano>(samples[samples.size() / 2]).count();
    run.counters["median_ms"] = median / 1e6;
    run.counters["of_goal"] = median / static_cast<double>(goal.count());
}

} // namespace

// Preparing one window-icon artwork at its seven sizes from the committed resource. Goal: 40 ms.
static void benchPrepareArtwork(benchmark::State& run)
{
    test::FakeSystemScheme scheme;
    WindowIcon controller(scheme); // registers the resources
    std::vector<Clock::duration> samples;
    for (auto _ : run) {
        const auto start = Clock::now();
        const auto icon = WindowIcon::prepare(QStringLiteral(":/"), WindowIconArtwork::dark);
        samples.push_back(Clock::now() - start);
        if (!icon) {
            run.SkipWithError("the artwork could not be prepared");
            return;
        }
        benchmark::DoNotOptimize(icon);
    }
    reportMedian(run, std::move(samples), std::chrono::milliseconds(40));
}
BENCHMARK(benchPrepareArtwork)->Unit(benchmark::kMillisecond)->Iterations(20);

// A preview already prepared, served from the cache. Goal: 1 µs.
static void benchCachedPreview(benchmark::State& run)
{
    test::FakeSystemScheme scheme;
    WindowIcon controller(scheme);
    if (controller.preview(WindowIconArtwork::light).isNull()) {
        run.SkipWithError("the artwork could not be prepared");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : run) {
        QIcon icon = controller.preview(WindowIconArtwork::light);
        benchmark::DoNotOptimize(icon);
    }
    const double perIteration
        = std::chrono::duration<double, std::nano>(Clock::now() - start).count()
        / static_cast<double>(run.iterations());
    run.counters["of_goal"] = perIteration / 1000.0;
}
BENCHMARK(benchCachedPreview)->Unit(benchmark::kNanosecond);

// Registered last: in this process, artwork preparation measured after this benchmark runs
// several times slower (cause not found), so the icon figures are taken first.
// Step 4 of the demo replay, the one with most commands (a correction, a line and a proposal),
// through the real store on SQLite, including the cue refresh that follows. Each iteration
// starts from a fresh demo played to step 4, which is not timed. Goal: 60 ms median.
static void benchReplayStepFour(benchmark::State& run)
{
    test::AppModelFixture fixture;
    fixture.load();
    AppModel& model = fixture.model();
    std::vector<Clock::duration> samples;
    for (auto _ : run) {
        run.PauseTiming();
        fixture.run(model.resetDemo());
        for (int step = 0; step < 4; ++step)
            fixture.run(model.stepReplay());
        run.ResumeTiming();
        const auto start = Clock::now();
        fixture.run(model.stepReplay());
        samples.push_back(Clock::now() - start);
        if (model.replayStep() != 5) {
            run.SkipWithError("step 4 was not applied");
            return;
        }
    }
    reportMedian(run, std::move(samples), std::chrono::milliseconds(60));
}
BENCHMARK(benchReplayStepFour)->Unit(benchmark::kMillisecond)->Iterations(30);

int main(int argc, char** argv)
{
    return norvail::bench::runWidgetBenchmarks(argc, argv);
}
