#include "platform/sqlite/sqlite_opportunity_repository.h"

#include "platform/sqlite/sqlite_database.h"

#include "core/storage/opportunity_payload.h"
#include "core/storage/opportunity_store.h"
#include "core/storage/opportunity_summary.h"

#include "tests/support/fake_clock.h"
#include "tests/support/fake_store_command.h"
#include "tests/support/sample_state.h"
#include "tests/support/temporary_folder.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

using namespace norvail;

// One command end to end: apply (a stand-in reducer that copies the record and appends a note,
// as the engine copies it), encode, write and commit to SQLite with a synced log, then the
// in-memory commit and the answer to the submitter.
static void benchApplyOneCommand(benchmark::State& run)
{
    const auto sources = static_cast<std::size_t>(run.range(0));
    test::TemporaryFolder folder;
    test::FakeWallClock clock;
    auto repository = std::make_shared<SqliteOpportunityRepository>(
        folder.path() / "opportunities.store", clock);
    OpportunityState initial = test::sampleStateWithSources(sources);
    repository->save(initial);
    BasicOpportunityStore<test::FakeCommand> store(initial, repository, test::applyFakeCommand);
    std::size_t applied = 0;
    for (auto _ : run) {
        OpportunityState state = store.submit(test::addNote("A note")).get();
        benchmark::DoNotOptimize(state);
        ++applied;
    }
    repository->select(initial.id);
    if (repository->load()->sources.size() != sources + applied)
        run.SkipWithError("a command was not saved");
}
BENCHMARK(benchApplyOneCommand)
    ->Arg(500)
    ->Arg(2'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same through the engine: a typed note during an active phase, with the engine's checks
// and the revalidation that follows every command.
static void benchApplyOneEngineCommand(benchmark::State& run)
{
    const auto sources = static_cast<std::size_t>(run.range(0));
    test::TemporaryFolder folder;
    test::FakeWallClock wallClock;
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    auto repository = std::make_shared<SqliteOpportunityRepository>(
        folder.path() / "opportunities.store", wallClock);
    OpportunityState initial = test::sampleStateWithSources(sources);
    initial.isDemo = false;
    initial.phase = ProcessingPhase::stopped;
    repository->save(initial);
    OpportunityStore store(initial, repository, engineReducer({ &wallClock, &captureClock, &ids }));
    (void)store.submit(commands::Start { ProcessingMode::manual }).get();
    std::size_t applied = 0;
    for (auto _ : run) {
        Source note
            = makeSource(initial.id, 1, "A typed note about the invoice backlog.", Channel::note,
                SourceFinality::finalized, wallClock.now(), fmt::format("NOTE-{}", applied));
        OpportunityState state = store.submit(commands::Source { std::move(note) }).get();
        benchmark::DoNotOptimize(state);
        ++applied;
    }
    repository->select(initial.id);
    if (repository->load()->sources.size() != sources + applied)
        run.SkipWithError("a command was not saved");
}
BENCHMARK(benchApplyOneEngineCommand)
    ->Arg(500)
    ->Arg(2'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A store of 200 opportunities of `sourcesEach` sources each, companies in reverse id order.
static void fillStore(SqliteOpportunityRepository& repository, std::size_t sourcesEach)
{
    OpportunityState state = test::sampleStateWithSources(sourcesEach);
    for (int i = 0; i < 200; ++i) {
        state.id = fmt::format("OPP-{:03}", i);
        state.company = fmt::format("Company {:03}", 199 - i);
        repository.save(state);
    }
}

static bool listedRightly(const std::vector<OpportunitySummary>& rows)
{
    return rows.size() == 200 && rows.front().company == "Company 000"
        && rows.back().company == "Company 199";
}

// Listing a store of 200 opportunities: each record's list row is read from its payload, and the
// transcript parts are not read. Goal: at most 20 ms at 200 sources each.
static void benchListOpportunities(benchmark::State& run)
{
    test::TemporaryFolder folder;
    test::FakeWallClock clock;
    SqliteOpportunityRepository repository(folder.path() / "opportunities.store", clock);
    fillStore(repository, static_cast<std::size_t>(run.range(0)));
    for (auto _ : run) {
        auto rows = repository.opportunities();
        benchmark::DoNotOptimize(rows);
    }
    if (!listedRightly(repository.opportunities()))
        run.SkipWithError("wrong listing");
}
BENCHMARK(benchListOpportunities)
    ->Arg(20)
    ->Arg(200)
    ->Arg(2'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer of the listing: the same rows with every payload decoded whole, as a listing that
// needed the full record would read them.
static void benchListOpportunitiesDecodingWhole(benchmark::State& run)
{
    test::TemporaryFolder folder;
    test::FakeWallClock clock;
    const auto file = folder.path() / "opportunities.store";
    SqliteOpportunityRepository repository(file, clock);
    fillStore(repository, static_cast<std::size_t>(run.range(0)));
    SqliteDatabase database(file);
    const auto list = [&] {
        SqliteStatement fetch(database, "SELECT payload FROM opportunities ORDER BY rowid");
        std::vector<OpportunitySummary> rows;
        while (fetch.step()) {
            const OpportunityState state = OpportunityPayload::decode(fetch.blobView(0));
            if (!state.deleted)
                rows.push_back(summaryOf(state));
        }
        return sortedByCompany(std::move(rows));
    };
    for (auto _ : run) {
        auto rows = list();
        benchmark::DoNotOptimize(rows);
    }
    if (list() != repository.opportunities())
        run.SkipWithError("the listings differ");
}
BENCHMARK(benchListOpportunitiesDecodingWhole)
    ->Arg(20)
    ->Arg(200)
    ->Arg(2'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
