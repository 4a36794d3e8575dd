#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/draft_window.h"
#include "core/coaching_request/provider_request.h"
#include "core/coaching_request/request_fitting.h"
#include "tests/support/sample_state.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

using namespace norvail;

// A stopped cloud record of 2,000 finalized lines, all of one ended call that declared speakers,
// with the record's claims, proposals, notes and records; about 250 KB of transcript, so the
// window is trimmed from the middle.
static OpportunityState endedLongCall()
{
    OpportunityState state = test::sampleStateWithSources(2'000);
    state.isDemo = false;
    state.deleted = false;
    state.mode = ProcessingMode::cloud;
    state.phase = ProcessingPhase::stopped;
    return state;
}

static std::set<std::string> everySource(const OpportunityState& state)
{
    std::set<std::string> ids;
    for (const Source& source : state.sources)
        ids.insert(source.id);
    return ids;
}

// An expertise profile near its 8,000-character limit.
static std::string longProfile()
{
    std::string profile;
    while (profile.size() < 7'900)
        profile += "I build document intake and approval tools for finance teams. ";
    return profile;
}

static void check(
    benchmark::State& run, const std::optional<ReasoningInput>& input, std::int64_t limit)
{
    if (!input || input->window.sources.empty()) {
        run.SkipWithError("no input");
        return;
    }
    const std::optional<std::int64_t> size = estimatedRequestBytes(CoachRequest::contract(*input));
    if (!size || *size > limit)
        run.SkipWithError("the request does not fit");
}

// The draft controller's path: the fitted input for the 84,000-byte request limit, then the
// Gemini request built from it. The transcript starts at the 44,000-byte draft budget, with which
// the request is estimated at about 59,000 bytes, so the first attempt fits: fitting only ever
// lowers the budget to meet the limit, it never raises it to fill the room left below it.
static void benchFittedDraftRequest(benchmark::State& run)
{
    const OpportunityState state = endedLongCall();
    const std::set<std::string> allowed = everySource(state);
    const std::string profile = longProfile();
    for (auto _ : run) {
        std::optional<ReasoningInput> input
            = draftInput(state, "SESSION-1", allowed, profile, draftRequestByteLimit);
        HTTPRequest request = ProviderRequest::build(
            *input, "test-key-123", AIProvider::gemini, "gemini-test", std::nullopt, 8'192);
        benchmark::DoNotOptimize(request);
    }
    check(run, draftInput(state, "SESSION-1", allowed, profile, draftRequestByteLimit),
        draftRequestByteLimit);
}
BENCHMARK(benchFittedDraftRequest)->Unit(benchmark::kMillisecond);

// The same call against a 40,000-byte limit: the first estimate is over it, so the input is
// built and measured again with a smaller budget.
static void benchDraftInputOverSeveralAttempts(benchmark::State& run)
{
    const OpportunityState state = endedLongCall();
    const std::set<std::string> allowed = everySource(state);
    const std::string profile = longProfile();
    for (auto _ : run) {
        std::optional<ReasoningInput> input
            = draftInput(state, "SESSION-1", allowed, profile, 40'000);
        benchmark::DoNotOptimize(input);
    }
    check(run, draftInput(state, "SESSION-1", allowed, profile, 40'000), 40'000);
}
BENCHMARK(benchDraftInputOverSeveralAttempts)->Unit(benchmark::kMillisecond);
