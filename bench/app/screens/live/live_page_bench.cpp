#include "app/design/app_type.h"
#include "app/design/palette.h"
#include "app/model/app_model.h"
#include "app/screens/live/live_call_page.h"
#include "bench/app/qt_bench_main.h"
#include "core/json/json_coding.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"
#include "platform/storage/storage_folder.h"
#include "tests/app/screens/live/fake_live_call_controller.h"
#include "tests/app/screens/live/fake_live_devices.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/sample_record.h"

#include <QApplication>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace norvail;

namespace {

using Clock = std::chrono::steady_clock;

double medianMicroseconds(std::vector<Clock::duration> samples)
{
    std::sort(samples.begin(), samples.end());
    return std::chrono::duration<double, std::micro>(samples[samples.size() / 2]).count();
}

// The Live call page over a large live call: 2,000 call lines (some corrected), 200 accepted
// claims and 50 pending proposals, opened in the real model.
struct LargeCall {
    test::FakeLiveFactory factory;
    test::AppModelFixture fixture { &factory };
    test::FakeDevices devices;
    std::unique_ptr<LiveCallPage> page;

    LargeCall()
    {
        const OpportunityState state = test::liveCallState(2000, 200, 50);
        fixture.load();
        SqliteOpportunityRepository(
            fixture.storageFolder() / opportunitiesStoreName, fixture.wallClock())
            .save(state);
        fixture.restart();
        fixture.load();
        AppModel& model = fixture.model();
        fixture.run(model.selectOpportunity(model.opportunities().at(0)));
        page = std::make_unique<LiveCallPage>(model, devices.devices(), nullptr);
        page->resize(1120, 1600);
        page->show();
        QCoreApplication::processEvents();
    }
};

// Every record query the page and its parts read, on a cache of their own.
void deriveAll(const DerivedCache& cache)
{
    benchmark::DoNotOptimize(cache.draftClaims().size());
    benchmark::DoNotOptimize(cache.currentAccepted().size());
    for (Checkpoint checkpoint : allCases<Checkpoint>())
        benchmark::DoNotOptimize(cache.draftCoverage(checkpoint));
    benchmark::DoNotOptimize(cache.draftStage());
    benchmark::DoNotOptimize(cache.stageNeedsReview());
    benchmark::DoNotOptimize(cache.currentCallSessionID().has_value());
    benchmark::DoNotOptimize(cache.latestCallNotes().has_value());
}

// Sends the command the benchmark measures: argument 0 changes the speaking activity, which
// nothing on the page shows; 1 toggles quiet coaching, which changes the coach's headline,
// symbols and colours.
void changeState(test::AppModelFixture& fixture, bool visible)
{
    AppModel& model = fixture.model();
    if (visible) {
        fixture.run(model.send(commands::Quiet { !model.state()->quietCoaching }));
        return;
    }
    const Activity next = model.state()->activity == Activity::localSpeech ? Activity::remoteSpeech
                                                                           : Activity::localSpeech;
    fixture.run(model.send(commands::Activity { next }));
}

// One full refresh of the page after a state change: from the model's signal to the last
// widget updated, derived queries on the new state included. Compared in the same run with the
// page's derived queries alone: a second model over the same call, with no page, takes the same
// command, and its own queries are timed where the page's refresh runs, after the same store
// work, so both start from the same cache state. Goals: median within 2 ms, and at most 1.5
// times the queries alone.
//
// Also reported: the queries run again on the page's state right after its refresh
// (`queries_rerun_median_us`), and the refresh over them (`refresh_over_rerun`). That state is
// then partly in the processor's cache, so this figure tends to be lower than the queries'
// share of the refresh itself.
void benchRefreshAfterStateChange(benchmark::State& run)
{
    LargeCall call;
    LargeCall bare;
    bare.page.reset();
    AppModel& model = call.fixture.model();
    AppModel& bareModel = bare.fixture.model();
    Clock::time_point began;
    std::vector<Clock::duration> refreshes;
    std::vector<Clock::duration> queries;
    std::vector<Clock::duration> reruns;
    // Connected before and after every screen's own connection, so the two bracket them all.
    QObject first;
    QObject::connect(&model, &AppModel::stateChanged, &first, [&] { began = Clock::now(); });
    call.page.reset();
    call.page = std::make_unique<LiveCallPage>(model, call.devices.devices(), nullptr);
    call.page->show();
    QObject last;
    QObject::connect(
        &model, &AppModel::stateChanged, &last, [&] { refreshes.push_back(Clock::now() - began); });
    QObject alone;
    QObject::connect(&bareModel, &AppModel::stateChanged, &alone, [&] {
        const Clock::time_point start = Clock::now();
        deriveAll(bareModel.derived());
        queries.push_back(Clock::now() - start);
    });

    const bool visible = run.range(0) == 1;
    for (auto _ : run) {
        const std::size_t before = refreshes.size();
        changeState(call.fixture, visible);
        DerivedCache again;
        const Clock::time_point rerunStart = Clock::now();
        again.reset(model.state());
        deriveAll(again);
        reruns.push_back(Clock::now() - rerunStart);

        changeState(bare.fixture, visible);
        if (refreshes.size() != before + 1 || queries.size() != before + 1) {
            run.SkipWithError("the state did not change once");
            return;
        }
        run.SetIterationTime(std::chrono::duration<double>(refreshes.back()).count());
    }
    const double full = medianMicroseconds(refreshes);
    const double derived = medianMicroseconds(queries);
    run.counters["refresh_median_us"] = full;
    run.counters["queries_median_us"] = derived;
    run.counters["refresh_over_queries"] = full / derived;
    run.counters["refresh_of_2ms_goal"] = full / 2000.0;
    const double rerun = medianMicroseconds(reruns);
    run.counters["queries_rerun_median_us"] = rerun;
    run.counters["refresh_over_rerun"] = full / rerun;
}
BENCHMARK(benchRefreshAfterStateChange)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

// One meter tick during the call: both levels change and only the meters redraw. Goal: 50 µs.
void benchMeterTick(benchmark::State& run)
{
    LargeCall call;
    test::ScriptedLiveCall& live = *call.factory.live;
    // A real opportunity shows the live call controls; the call is under way.
    live.isEngaged = true;
    live.isRunning = true;
    live.publish();
    QCoreApplication::processEvents();
    double level = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : run) {
        level = level >= 1 ? 0 : level + 0.01;
        live.setLevels(level, 1 - level);
    }
    const double perTick = std::chrono::duration<double, std::micro>(Clock::now() - start).count()
        / static_cast<double>(run.iterations());
    run.counters["tick_of_50us_goal"] = perTick / 50.0;
}
BENCHMARK(benchMeterTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return norvail::bench::runWidgetBenchmarks(argc, argv, [] {
        norvail::AppType::registerFonts();
        norvail::applyScheme(norvail::ColorScheme::light);
    });
}
