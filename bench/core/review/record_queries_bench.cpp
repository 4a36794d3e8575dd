/*
 * Times the queries that list each call line's latest revision, the current accepted claims and
 * the current proposals, plus the revalidation of lanes and the cue, alone and all together. They
 * run on three shared sample records of 500, 2,000 and 10,000 call lines, each with 200 claims and
 * 50 proposals. After each timed loop a benchmark checks the result sizes or the record's
 * remaining parts against the sample and skips with an error when they differ.
 */
#include "core/review/current_record.h"
#include "core/review/revalidation.h"
#include "tests/support/sample_record.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace norvail {
namespace {

constexpr std::size_t claims = 200;
constexpr std::size_t proposals = 50;
// Fixed moment passed to revalidateCue, so every iteration judges the cue at the same time.
constexpr Date now = 500'000.0;

const OpportunityState& stateOf(std::size_t sources)
{
    // Each record is built once, on its first use, and then shared read-only by every benchmark.
    static const OpportunityState small = test::liveCallState(500, claims, proposals);
    static const OpportunityState medium = test::liveCallState(2'000, claims, proposals);
    static const OpportunityState large = test::liveCallState(10'000, claims, proposals);
    // Picks by threshold: an argument of 1,000 would get the 2,000-line record, and any above
    // 2,000 the largest.
    return sources <= 500 ? small : sources <= 2'000 ? medium : large;
}

void latestSourcesBench(benchmark::State& run)
{
    const std::size_t sources = static_cast<std::size_t>(run.range(0));
    const OpportunityState& state = stateOf(sources);
    for (auto _ : run)
        benchmark::DoNotOptimize(latestSources(state));
    if (latestSources(state).size() != sources)
        run.SkipWithError("not every line's latest revision was listed");
}

void currentAcceptedBench(benchmark::State& run)
{
    const OpportunityState& state = stateOf(static_cast<std::size_t>(run.range(0)));
    for (auto _ : run)
        benchmark::DoNotOptimize(currentAccepted(state));
    const std::size_t current = currentAccepted(state).size();
    // Some claims may not be current, so only a nonzero count no larger than the sample's 200 is
    // required.
    if (current == 0 || current > claims)
        run.SkipWithError("the current claims are not those of the sample");
}

void currentProposalsBench(benchmark::State& run)
{
    const OpportunityState& state = stateOf(static_cast<std::size_t>(run.range(0)));
    for (auto _ : run)
        benchmark::DoNotOptimize(currentProposals(state));
    if (currentProposals(state).size() != proposals)
        run.SkipWithError("a current proposal was dropped");
}

// Lanes and cue, on a record in which everything still holds, so nothing is dropped and every
// run does the full work.
void revalidationBench(benchmark::State& run)
{
    // Revalidation changes the record, so it works on a copy of the shared one. The same copy is
    // kept across iterations, which works because nothing in the sample is dropped.
    OpportunityState state = stateOf(static_cast<std::size_t>(run.range(0)));
    for (auto _ : run) {
        revalidateLanes(state);
        revalidateCue(state, now);
        benchmark::DoNotOptimize(state.cue);
    }
    if (!state.quickPick || !state.callPlan || !state.cue
        || state.cue->lifecycle != CueLifecycle::displayed)
        run.SkipWithError("the sample record did not hold");
}

void allTogetherBench(benchmark::State& run)
{
    OpportunityState state = stateOf(static_cast<std::size_t>(run.range(0)));
    for (auto _ : run) {
        benchmark::DoNotOptimize(latestSources(state));
        benchmark::DoNotOptimize(currentAccepted(state));
        benchmark::DoNotOptimize(currentProposals(state));
        revalidateLanes(state);
        revalidateCue(state, now);
    }
    if (latestSources(state).size() != static_cast<std::size_t>(run.range(0))
        || currentAccepted(state).empty() || currentProposals(state).size() != proposals
        || !state.quickPick || !state.callPlan || !state.cue)
        run.SkipWithError("the sample record did not hold");
}

BENCHMARK(latestSourcesBench)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(currentAcceptedBench)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(currentProposalsBench)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(revalidationBench)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(allTogetherBench)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace norvail
