/*
 * Measures how fast an OpportunityState built from a given number of call lines is written to and
 * read from JSON text, and how fast it is copied. Two routes are compared: the direct coder
 * (encodeJSONText, decodeJSONText) and the generic route that builds a tree first (JSONCoder
 * encode then writeJSON, parseJSON then JSONCoder decode). Each benchmark builds its record
 * outside the timed loop. After the loop it checks its result against the other route or the
 * original record, and skips the run with an error on any mismatch.
 */
#include "core/record/opportunity_state_json.h"
#include "tests/support/sample_state.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace norvail;

// Records of 500, 2,000 and 10,000 call lines of one to three sentences, with claims and
// proposals citing them: the record is written after every command and read on opening.

static OpportunityState stateFor(const benchmark::State& run)
{
    // The benchmark's argument, 500, 2,000 or 10,000, is the number of call lines the sample
    // record holds.
    return test::sampleStateWithSources(static_cast<std::size_t>(run.range(0)));
}

static void benchEncodeState(benchmark::State& run)
{
    const OpportunityState state = stateFor(run);
    // Every iteration encodes the same unchanging record, so the last size stands for all of them
    // in the throughput figure.
    std::size_t bytes = 0;
    for (auto _ : run) {
        std::string text = encodeJSONText(state);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    run.SetBytesProcessed(static_cast<std::int64_t>(bytes) * run.iterations());
    // The direct text must match the generic coder's output byte for byte, not just decode to the
    // same record.
    if (encodeJSONText(state) != writeJSON(JSONCoder<OpportunityState>::encode(state)))
        run.SkipWithError("direct text differs from the generic text");
}
BENCHMARK(benchEncodeState)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

static void benchDecodeState(benchmark::State& run)
{
    const OpportunityState state = stateFor(run);
    const std::string text = encodeJSONText(state);
    for (auto _ : run) {
        OpportunityState decoded = decodeJSONText<OpportunityState>(text);
        benchmark::DoNotOptimize(decoded);
    }
    // Throughput here is counted in bytes of input text read.
    run.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * run.iterations());
    if (decodeJSONText<OpportunityState>(text) != state)
        run.SkipWithError("decoded record differs");
}
BENCHMARK(benchDecodeState)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A record in mid-call: the call lines plus the records a call builds around them (sessions with
// their timings, cues asked, a plan, notes, a draft, a brief, insights, discovery and validation).
static OpportunityState callStateFor(const benchmark::State& run)
{
    // Starts from the call lines of the requested size and takes each of the listed parts from the
    // full sample, overwriting those fields.
    OpportunityState state = stateFor(run);
    const OpportunityState full = test::fullSampleState();
    state.cue = full.cue;
    state.decisions = full.decisions;
    state.validation = full.validation;
    state.discovery = full.discovery;
    state.insights = full.insights;
    state.callPlan = full.callPlan;
    state.quickPick = full.quickPick;
    state.recordDraft = full.recordDraft;
    state.prepareBrief = full.prepareBrief;
    // These three lists are reset to engaged, empty vectors so the appends below always have a
    // vector to grow, even when the full sample lacks them; they then end with 20 copies of the
    // sample's entries, so 3 sessions become 60.
    state.sessions = std::vector<CallSession> {};
    state.questionHistory = std::vector<Cue> {};
    state.callNotes = std::vector<CallNotes> {};
    for (int copy = 0; copy < 20; ++copy) {
        if (full.sessions)
            state.sessions->insert(
                state.sessions->end(), full.sessions->begin(), full.sessions->end());
        if (full.questionHistory)
            state.questionHistory->insert(state.questionHistory->end(),
                full.questionHistory->begin(), full.questionHistory->end());
        if (full.callNotes)
            state.callNotes->insert(
                state.callNotes->end(), full.callNotes->begin(), full.callNotes->end());
        // The draft and the plan were already copied whole above, so their items and moves end at
        // 21 times the sample's count, not 20. The checks on the full sample guard the
        // dereference, since each was just set equal to it.
        if (full.recordDraft)
            state.recordDraft->items.insert(state.recordDraft->items.end(),
                full.recordDraft->items.begin(), full.recordDraft->items.end());
        if (full.callPlan)
            state.callPlan->moves.insert(state.callPlan->moves.end(), full.callPlan->moves.begin(),
                full.callPlan->moves.end());
    }
    return state;
}

static void benchEncodeCallState(benchmark::State& run)
{
    const OpportunityState state = callStateFor(run);
    for (auto _ : run) {
        std::string text = encodeJSONText(state);
        benchmark::DoNotOptimize(text);
    }
    if (encodeJSONText(state) != writeJSON(JSONCoder<OpportunityState>::encode(state)))
        run.SkipWithError("direct text differs from the generic text");
}
// Only the two smaller sizes are measured for the mid-call record.
BENCHMARK(benchEncodeCallState)->Arg(500)->Arg(2'000)->Unit(benchmark::kMillisecond);

static void benchDecodeCallState(benchmark::State& run)
{
    const OpportunityState state = callStateFor(run);
    const std::string text = encodeJSONText(state);
    for (auto _ : run) {
        OpportunityState decoded = decodeJSONText<OpportunityState>(text);
        benchmark::DoNotOptimize(decoded);
    }
    if (decodeJSONText<OpportunityState>(text) != state)
        run.SkipWithError("decoded record differs");
}
BENCHMARK(benchDecodeCallState)->Arg(500)->Arg(2'000)->Unit(benchmark::kMillisecond);

// The generic tree coder, for comparison with the direct path above.
static void benchEncodeStateGeneric(benchmark::State& run)
{
    const OpportunityState state = stateFor(run);
    for (auto _ : run) {
        std::string text = writeJSON(JSONCoder<OpportunityState>::encode(state));
        benchmark::DoNotOptimize(text);
    }
    if (decodeJSONText<OpportunityState>(writeJSON(JSONCoder<OpportunityState>::encode(state)))
        != state)
        run.SkipWithError("generic text does not read back");
}
BENCHMARK(benchEncodeStateGeneric)
    ->Arg(500)
    ->Arg(2'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);

static void benchDecodeStateGeneric(benchmark::State& run)
{
    const OpportunityState state = stateFor(run);
    // The text comes from the direct encoder, so the generic decoder reads the same bytes that
    // benchDecodeState reads.
    const std::string text = encodeJSONText(state);
    for (auto _ : run) {
        OpportunityState decoded = JSONCoder<OpportunityState>::decode(parseJSON(text));
        benchmark::DoNotOptimize(decoded);
    }
    if (JSONCoder<OpportunityState>::decode(parseJSON(text)) != state)
        run.SkipWithError("generic decoding differs");
}
BENCHMARK(benchDecodeStateGeneric)
    ->Arg(500)
    ->Arg(2'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);

// The engine changes a copy of the record for every command.
static void benchCopyState(benchmark::State& run)
{
    const OpportunityState state = stateFor(run);
    for (auto _ : run) {
        // A full value copy of the record is what each iteration times.
        OpportunityState copy = state;
        benchmark::DoNotOptimize(copy);
    }
    const OpportunityState copy = state;
    if (copy != state)
        run.SkipWithError("copy differs");
}
BENCHMARK(benchCopyState)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
