#include "core/coaching/cue_selector.h"

#include "tests/support/fake_clock.h"
#include "tests/support/sample_state.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

using namespace norvail;

namespace {

constexpr Date now = 790'010'000.0;

// A long call of 2,000 lines with 100 accepted claims and 100 pending proposals, in which no
// rule, follow-up or model question applies, so the selection runs every step down to the
// local coach's fallback: every checkpoint but commitment is covered.
OpportunityState longCall()
{
    OpportunityState state = test::sampleStateWithSources(2'000);
    state.mode = ProcessingMode::manual;
    state.phase = ProcessingPhase::active;
    state.activity = Activity::quiet;
    state.quietCoaching = false;
    state.cue.reset();
    state.quickPick.reset();
    state.callPlan.reset();
    state.insights.reset();
    CallSession session;
    session.id = "SESSION-1";
    state.sessions = std::vector<CallSession> { session };
    for (Claim& claim : state.accepted) {
        if (claim.checkpoint == Checkpoint::commitment)
            claim.sufficient = false;
    }
    return state;
}

std::optional<CueOffer> selectOnce(const OpportunityState& state, bool force)
{
    test::SequentialIdentifierSource ids;
    return CueSelector::next(
        state, /*caughtUp=*/true, /*cloudActive=*/false, std::nullopt, force, now, ids);
}

void benchCueSelection(benchmark::State& run)
{
    OpportunityState state = longCall();
    const bool forced = run.range(0) != 0;
    // A forced request while the lead speaks selects on a quieted copy of the record.
    if (forced)
        state.activity = Activity::remoteSpeech;
    for (auto _ : run) {
        std::optional<CueOffer> offer = selectOnce(state, forced);
        benchmark::DoNotOptimize(offer);
    }
    const std::optional<CueOffer> offer = selectOnce(state, forced);
    if (!offer || offer->cue.deduplicationKey != "local-commitment-partial")
        run.SkipWithError("the fallback question was not selected");
}

} // namespace

BENCHMARK(benchCueSelection)->ArgName("forced")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
