/*
 * Benchmarks the after-call page over a large saved opportunity: 5,000 lines, 100 claims, 300
 * proposals, a 64-item record draft and 20 recommendations, all citing lead lines. The state is
 * written through the SQLite repository, the fixture is restarted and loaded so the model reads it
 * from storage, and the first opportunity is selected. One benchmark times a full refresh between
 * the first and last stateChanged receivers and compares it with the same derived queries run on a
 * separate DerivedCache, then times single queries. The other emits only the AI controller's
 * change signal and checks that the model's derived computation count stays the same.
 */
#include "app/design/app_type.h"
#include "app/design/palette.h"
#include "app/model/app_model.h"
#include "app/screens/after_call/after_call_view.h"
#include "bench/app/qt_bench_main.h"
#include "core/coaching/local_coach.h"
#include "core/json/json_coding.h"
#include "core/presentation/after_call_rules.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"
#include "platform/storage/storage_folder.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/sample_record.h"

#include <QApplication>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <vector>

using namespace norvail;

namespace {

using Clock = std::chrono::steady_clock;

// Takes the upper middle sample, so 30 samples give index 15, the 16th smallest; samples must not
// be empty.
double medianMicroseconds(std::vector<Clock::duration> samples)
{
    std::sort(samples.begin(), samples.end());
    return std::chrono::duration<double, std::micro>(samples[samples.size() / 2]).count();
}

// A line of the sample call cited by its opening words.
SourceRef citeLine(const OpportunityState& state, std::size_t index)
{
    const Source& line = state.sources[index];
    // substr clamps, so a line shorter than 24 characters is cited whole.
    return SourceRef { line.id, line.revision, line.text.substr(0, 24) };
}

// 5,000 call lines, 100 confirmed claims, 300 waiting proposals, a record draft of 64 items and
// 20 recommendations, all resting on the lead's lines.
OpportunityState largeState()
{
    OpportunityState state = test::liveCallState(5000, 100, 300);
    std::vector<std::size_t> leadLines;
    // Keeps lead-side lines at revision 1 whose next entry does not share their id; the last entry
    // always qualifies.
    for (std::size_t i = 0; i < state.sources.size(); ++i)
        if (state.sources[i].speaker == Speaker::leadSide && state.sources[i].revision == 1
            && (i + 1 >= state.sources.size() || state.sources[i + 1].id != state.sources[i].id))
            leadLines.push_back(i);
    RecordDraft draft;
    draft.id = "DRAFT";
    draft.opportunityID = state.id;
    draft.sessionID = "CALL";
    for (std::size_t i = 0; i < 64; ++i) {
        DraftItem item;
        item.id = fmt::format("ITEM-{:02}", i);
        // Fields cycle over the first 11 cases, so item 11 repeats item 0's field.
        item.field = allCases<DraftField>()[i % 11];
        item.text = fmt::format("Drafted entry {}", i);
        item.refs = { citeLine(state, leadLines[4000 % leadLines.size() + i]) };
        if (item.field == DraftField::person)
            item.person = DraftPerson { fmt::format("Person {}", i), "Role" };
        if (item.field == DraftField::nextStep)
            item.nextStep = DraftNextStep { "Step", "Ana", Agreement::agreed, "" };
        // Records the id-and-revision key of each cited line in the draft.
        draft.sourceKeys.push_back(sourceRevisionKey(item.refs[0].id, item.refs[0].revision));
        draft.items.push_back(std::move(item));
    }
    state.recordDraft = draft;
    InsightBundle bundle;
    bundle.opportunityID = state.id;
    // The bundle carries the state's own generation and working revision.
    bundle.generation = state.generation;
    bundle.workingRevision = state.workingRevision;
    for (std::size_t i = 0; i < 20; ++i) {
        Recommendation recommendation;
        recommendation.id = fmt::format("REC-{:02}", i);
        recommendation.title = fmt::format("Approach {}", i);
        recommendation.approach = "Assist the weekly invoice run";
        recommendation.humanReview = "Finance checks";
        recommendation.valueHypothesis = "Fewer hours";
        recommendation.validation = "Ten invoices";
        recommendation.alternatives = { "Templates", "Training" };
        // The recommendations start at 4500 % count, a separate run of 20 lead lines.
        recommendation.refs = { citeLine(state, leadLines[4500 % leadLines.size() + i]) };
        bundle.recommendations.push_back(std::move(recommendation));
    }
    state.insights = bundle;
    return state;
}

// Keeps the fixture apart from the page, so a benchmark can connect its own receivers before
// build() creates the page.
struct LargePage {
    test::AppModelFixture fixture;
    std::unique_ptr<AfterCallView> page;

    LargePage()
    {
        const OpportunityState state = largeState();
        fixture.load();
        // Saves the state straight into the opportunities store, then restarts and reloads the
        // fixture so the model reads it from storage.
        SqliteOpportunityRepository(
            fixture.storageFolder() / opportunitiesStoreName, fixture.wallClock())
            .save(state);
        fixture.restart();
        fixture.load();
        AppModel& model = fixture.model();
        fixture.run(model.selectOpportunity(model.opportunities().at(0)));
    }
    void build()
    {
        // The 4,000-pixel height gives the sections room to lay out; processEvents lets the show
        // and layout take effect.
        page = std::make_unique<AfterCallView>(fixture.model());
        page->resize(1120, 4000);
        page->show();
        QCoreApplication::processEvents();
    }
};

// Every record query the page reads, on a cache of its own.
void deriveAll(const DerivedCache& cache)
{
    // Each query is called once, and DoNotOptimize keeps its result from being discarded.
    benchmark::DoNotOptimize(cache.latestSources().size());
    benchmark::DoNotOptimize(cache.currentProposals().size());
    benchmark::DoNotOptimize(cache.currentAccepted().size());
    benchmark::DoNotOptimize(cache.draftClaims().size());
    for (Checkpoint checkpoint : allCases<Checkpoint>())
        benchmark::DoNotOptimize(cache.draftCoverage(checkpoint));
    benchmark::DoNotOptimize(cache.currentInsights().has_value());
    benchmark::DoNotOptimize(cache.currentRecordDraft().has_value());
    benchmark::DoNotOptimize(cache.latestCallNotes().has_value());
}

// One full refresh after a state change, from the model's signal to the last section updated,
// the derived queries on the new state included; compared in the same run with those queries
// alone. Argument 0: quiet coaching toggles (nothing the page lists changes); 1: one proposal is
// rejected, so the queue of 300 rows is built again. Goals: median within 16 ms, and at most
// 1.5 times the queries alone.
void benchRefreshAfterStateChange(benchmark::State& run)
{
    LargePage large;
    AppModel& model = large.fixture.model();
    Clock::time_point began;
    std::vector<Clock::duration> refreshes;
    std::vector<Clock::duration> queries;
    QObject first;
    // Qt calls receivers in connection order, so `first` runs before the page's handlers and
    // `last` after them, bracketing the whole refresh.
    QObject::connect(&model, &AppModel::stateChanged, &first, [&] { began = Clock::now(); });
    large.build();
    QObject last;
    QObject::connect(
        &model, &AppModel::stateChanged, &last, [&] { refreshes.push_back(Clock::now() - began); });

    const bool queueChanges = run.range(0) == 1;
    for (auto _ : run) {
        const std::size_t before = refreshes.size();
        if (queueChanges) {
            const std::vector<Proposal>& queue = model.derived().currentProposals();
            // Each iteration rejects the queue's last proposal, so 30 iterations leave 270 of the
            // 300.
            large.fixture.run(model.send(commands::Reject { queue.back().id }));
        } else {
            large.fixture.run(model.send(commands::Quiet { !model.state()->quietCoaching }));
        }
        // Each command must raise exactly one stateChanged, or the refresh sample would not match
        // it.
        if (refreshes.size() != before + 1) {
            run.SkipWithError("the state did not change once");
            return;
        }
        // Manual time: the benchmark's own timing is the measured refresh alone.
        run.SetIterationTime(std::chrono::duration<double>(refreshes.back()).count());
        // Work still queued after the refresh, such as paint events, runs outside the measured
        // time.
        QCoreApplication::processEvents();

        DerivedCache alone;
        const Clock::time_point queryStart = Clock::now();
        // A fresh cache on the new state, so every query is computed from scratch.
        alone.reset(model.state());
        deriveAll(alone);
        queries.push_back(Clock::now() - queryStart);
    }
    const double full = medianMicroseconds(refreshes);
    const double derived = medianMicroseconds(queries);
    // Where the queries' time goes, each on a fresh cache of the last state.
    const auto timed = [&model](auto query) {
        DerivedCache cache;
        cache.reset(model.state());
        benchmark::DoNotOptimize(cache.latestSources().size());
        const Clock::time_point start = Clock::now();
        query(cache);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    run.counters["q_proposals_us"]
        = timed([](const DerivedCache& c) { benchmark::DoNotOptimize(c.currentProposals()); });
    run.counters["q_insights_us"]
        = timed([](const DerivedCache& c) { benchmark::DoNotOptimize(c.currentInsights()); });
    run.counters["q_record_draft_us"]
        = timed([](const DerivedCache& c) { benchmark::DoNotOptimize(c.currentRecordDraft()); });
    run.counters["q_call_notes_us"]
        = timed([](const DerivedCache& c) { benchmark::DoNotOptimize(c.latestCallNotes()); });
    // Reads the model's state directly and leaves the cache unused.
    run.counters["probe_focus_us"] = timed([&model](const DerivedCache&) {
        test::SequentialIdentifierSource ids;
        benchmark::DoNotOptimize(
            LocalCoach::candidate(*model.state(), std::nullopt, false, 0, ids));
    });
    run.counters["probe_lead_us"] = timed([&model](const DerivedCache& c) {
        benchmark::DoNotOptimize(
            proposalsFromTheLead(*model.state(), c.currentProposals(), c.latestSources()));
    });
    run.counters["refresh_median_us"] = full;
    run.counters["queries_median_us"] = derived;
    // A refresh of 9,000 µs against queries of 6,000 µs gives 1.5, the limit.
    run.counters["refresh_over_queries"] = full / derived;
    // A median of 12,000 µs gives 0.75 of the 16 ms goal.
    run.counters["refresh_of_16ms_goal"] = full / 16000.0;
}
// Each argument runs on its own freshly built LargePage.
BENCHMARK(benchRefreshAfterStateChange)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

// A refresh after only the analysis controller changed (its status text): no record query may
// be computed again. Goal: under 1 ms.
void benchStatusOnlyRefresh(benchmark::State& run)
{
    LargePage large;
    AppModel& model = large.fixture.model();
    large.build();
    // Counter of derived computations before any signal; it must not move during the loop.
    const std::uint64_t computed = model.derived().computations();
    std::vector<Clock::duration> refreshes;
    for (auto _ : run) {
        const Clock::time_point start = Clock::now();
        // Emitting directly runs the connected handlers synchronously, so the timed span covers
        // the page's whole reaction.
        Q_EMIT model.ai().changed();
        refreshes.push_back(Clock::now() - start);
    }
    if (model.derived().computations() != computed)
        run.SkipWithError("a record query was computed again");
    const double median = medianMicroseconds(refreshes);
    run.counters["refresh_median_us"] = median;
    run.counters["refresh_of_1ms_goal"] = median / 1000.0;
}
BENCHMARK(benchStatusOnlyRefresh)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

// Fonts and the light scheme are set once the QApplication exists, before any page is built.
int main(int argc, char** argv)
{
    return norvail::bench::runWidgetBenchmarks(argc, argv, [] {
        norvail::AppType::registerFonts();
        norvail::applyScheme(norvail::ColorScheme::light);
    });
}
