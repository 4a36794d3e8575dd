/*
 * Times OpportunityEngine::applied on records of 500, 2,000 and 10,000 lines, for a captured
 * meeting line and for an analysis carrying five proposals, and times the bare copy of the record
 * for comparison. Fixture turns a sample record into a call still in progress and owns the fake
 * clocks and identifier source whose addresses environment() hands to each application. Every
 * iteration applies the same command to the unchanged fixture record. One more application after
 * the loop checks counts that show the command took effect.
 */
#include "core/engine/opportunity_engine.h"
#include "core/record/analysis_result.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_call.h"
#include "tests/support/sample_state.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

using namespace norvail;

// The store applies every command to a copy of the committed record and keeps the old one:
// each iteration is one such application (copy, apply, re-check) on records of 500, 2,000 and
// 10,000 call lines, with claims, proposals, a call plan and a shown cue.

namespace {

struct Fixture {
    // The wall clock starts before the cue's expiresAt of 800,000,000 set below, so the cue is
    // still current.
    test::FakeWallClock wallClock { 790'000'000.0 };
    test::FakeCaptureClock captureClock;
    test::SequentialIdentifierSource ids;
    OpportunityState state;

    explicit Fixture(std::size_t sourceCount)
        : state(test::sampleStateWithSources(sourceCount))
    {
        // A real record in the middle of its running call.
        state.isDemo = false;
        // Assumes the sample has sessions and at least one of them; the first is copied and
        // becomes the only session.
        CallSession session = state.sessions->front();
        session.id = "SESSION-1";
        // Clearing the end and the cutoff leaves the session open, as in a running call.
        session.endedAt.reset();
        session.cutoffUptime.reset();
        session.noticeConfirmed = true;
        session.speakersDeclared = true;
        state.sessions = std::vector<CallSession> { session };
        state.cue->refs
            = { SourceRef { state.sources[0].id, 1, state.sources[0].text.substr(0, 30) } };
        state.cue->expiresAt = 800'000'000.0;
        // The cue and plan are stamped with the record's current revision and generation.
        state.cue->workingRevision = state.workingRevision;
        state.callPlan->generation = state.generation;
    }

    // The environment holds raw pointers into this fixture, so the fixture must outlive every
    // application that uses it.
    [[nodiscard]] EngineEnvironment environment() { return { &wallClock, &captureClock, &ids }; }
};

Source nextLine(const OpportunityState& state)
{
    // Starts from the newest line so its remaining fields match the record; captureEndUptime must
    // already hold a value, since it is dereferenced below.
    Source line = state.sources.back();
    line.id = "SOURCE-NEXT";
    line.text = "We would need the controller in the room before any trial.";
    line.channel = Channel::meeting;
    line.speaker = Speaker::leadSide;
    *line.captureEndUptime += 10;
    return line;
}

// Five proposals quoting the five newest lines, with the window that carried them.
AnalysisResult analysisWithFiveProposals(const OpportunityState& state)
{
    AnalysisResult result = test::analysisFitting(state);
    const std::size_t count = state.sources.size();
    for (std::size_t i = 0; i < 5; ++i) {
        const Source& source = state.sources[count - 1 - i];
        // The quote runs to the first period inclusive; with no period, npos plus one wraps to 0
        // and the quote is empty.
        const std::string quote = source.text.substr(0, source.text.find('.') + 1);
        Proposal proposal;
        proposal.id = fmt::format("BENCH-P{}", i);
        proposal.opportunityID = state.id;
        proposal.generation = state.generation;
        proposal.baseAcceptedRevision = state.acceptedRevision;
        proposal.baseWorkingRevision = state.workingRevision;
        proposal.claim = makeClaim(1, Checkpoint::pain, quote,
            { SourceRef { source.id, source.revision, quote } }, Attribution::customerReport, false,
            fmt::format("BENCH-C{}", i));
        result.proposals.push_back(std::move(proposal));
        // One key per proposal, in the same order, naming the line revision each quote came from.
        result.keys.push_back(sourceRevisionKey(source.id, source.revision));
    }
    return result;
}

} // namespace

static void benchCaptureSource(benchmark::State& run)
{
    Fixture fixture(static_cast<std::size_t>(run.range(0)));
    const Command command
        = commands::CaptureSource { nextLine(fixture.state), fixture.state.generation };
    for (auto _ : run) {
        OpportunityState next
            = OpportunityEngine::applied(fixture.state, command, fixture.environment());
        benchmark::DoNotOptimize(next);
    }
    const OpportunityState once
        = OpportunityEngine::applied(fixture.state, command, fixture.environment());
    // Exactly one more line, with the cue and call plan still present.
    if (once.sources.size() != fixture.state.sources.size() + 1 || !once.cue || !once.callPlan)
        run.SkipWithError("the line was not captured as expected");
}
BENCHMARK(benchCaptureSource)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

static void benchAnalysis(benchmark::State& run)
{
    Fixture fixture(static_cast<std::size_t>(run.range(0)));
    const Command command = commands::Analysis { analysisWithFiveProposals(fixture.state) };
    for (auto _ : run) {
        OpportunityState next
            = OpportunityEngine::applied(fixture.state, command, fixture.environment());
        benchmark::DoNotOptimize(next);
    }
    const OpportunityState once
        = OpportunityEngine::applied(fixture.state, command, fixture.environment());
    // Five new proposals, and the working revision up by five, one step per proposal.
    if (once.proposals.size() != fixture.state.proposals.size() + 5
        || once.workingRevision != fixture.state.workingRevision + 5)
        run.SkipWithError("the analysis was not applied as expected");
}
BENCHMARK(benchAnalysis)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The copy alone, for comparison: what every command pays before it starts.
static void benchCopyState(benchmark::State& run)
{
    const Fixture fixture(static_cast<std::size_t>(run.range(0)));
    for (auto _ : run) {
        OpportunityState copy = fixture.state;
        benchmark::DoNotOptimize(copy);
    }
    // Equality confirms the timed copy reproduces the record.
    if (!(OpportunityState(fixture.state) == fixture.state))
        run.SkipWithError("the copy differs from the record");
}
BENCHMARK(benchCopyState)->Arg(500)->Arg(2'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);
