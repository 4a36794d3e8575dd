#include "core/coaching/echo_guard.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;

namespace {

// The guard's largest comparison: a microphone line of 600 tokens against 6,000 meeting tokens
// (ten lines of 600), every one of which is a word of the microphone line, so the subsequence
// table and the pair test run in full. Script 0 is ASCII; 1 is Spanish with curly apostrophes
// (folded character by character); 2 adds a combining mark, which sends every text through
// whole-text folding and cluster segmentation around it; 3 is Hindi, where nearly every word
// has a vowel sign, the slowest path.
struct Fixture {
    Source line;
    std::vector<Source> meeting;
};

Fixture worstCase(std::int64_t script)
{
    static constexpr std::array<std::string_view, 8> plain
        = { "invoice", "team", "review", "month", "report", "owner", "approval", "queue" };
    static constexpr std::array<std::string_view, 8> spanish = { "¿facturación", "equipo’s",
        "revisión", "años", "informe", "dueño", "aprobación", "mañana" };
    static constexpr std::array<std::string_view, 8> combining = { "facturación", "equipo",
        "revisión", "años", "informe", "dueño", "aprobación", "man\u0303ana" };
    static constexpr std::array<std::string_view, 8> hindi
        = { "चालान", "टीम", "समीक्षा", "महीना", "रिपोर्ट", "मालिक", "मंज़ूरी", "कतार" };
    const auto& vocabulary = script == 0 ? plain
        : script == 1                    ? spanish
        : script == 2                    ? combining
                                         : hindi;
    auto textOf = [&](std::size_t offset) {
        std::string text;
        for (std::size_t i = 0; i < 600; ++i) {
            if (!text.empty())
                text += (i % 12 == 0) ? ". " : " ";
            text += vocabulary[(i * 7 + offset + i / 5) % vocabulary.size()];
            text += std::to_string(i % 75);
        }
        return text;
    };
    Fixture fixture;
    fixture.line.id = "mic";
    fixture.line.opportunityID = "opp";
    fixture.line.text = textOf(0);
    fixture.line.channel = Channel::microphone;
    fixture.line.finalized = true;
    fixture.line.captureStartUptime = 100.0;
    fixture.line.captureEndUptime = 160.0;
    fixture.line.sessionID = "call";
    for (std::size_t i = 0; i < 10; ++i) {
        Source source = fixture.line;
        source.id = "meeting-" + std::to_string(i);
        source.channel = Channel::meeting;
        source.text = textOf(i == 9 ? 0 : i + 1);
        source.captureStartUptime = 100.0 + 6.0 * static_cast<double>(i);
        source.captureEndUptime = 106.0 + 6.0 * static_cast<double>(i);
        fixture.meeting.push_back(std::move(source));
    }
    return fixture;
}

// Every meeting line folded again on each call, as without a cache.
void benchEchoGuardWorstCase(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    for (auto _ : run) {
        bool echo = EchoGuard::isProbableEcho(fixture.line, fixture.meeting);
        benchmark::DoNotOptimize(echo);
    }
    // The last meeting line repeats the microphone line word for word.
    if (!EchoGuard::isProbableEcho(fixture.line, fixture.meeting))
        run.SkipWithError("the repeated line was not recognised");
}

// As in a call: the meeting lines were folded into the call's cache when an earlier microphone
// line was judged against them, and each new microphone line is folded once, on arrival.
void benchEchoGuardNewLineWithCache(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    EchoGuard::TokenCache cache;
    Source line = fixture.line;
    if (!EchoGuard::isProbableEcho(line, fixture.meeting, cache) || cache.size() < 2)
        run.SkipWithError("the repeated line was not recognised");
    std::size_t count = 0;
    for (auto _ : run) {
        line.id = "mic-" + std::to_string(++count); // a line the cache has not seen
        bool echo = EchoGuard::isProbableEcho(line, fixture.meeting, cache);
        benchmark::DoNotOptimize(echo);
    }
}

// The same line judged again (after its hold, or when a meeting line arrives): every token is
// taken from the cache.
void benchEchoGuardRepeatedWithCache(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    EchoGuard::TokenCache cache;
    if (!EchoGuard::isProbableEcho(fixture.line, fixture.meeting, cache))
        run.SkipWithError("the repeated line was not recognised");
    for (auto _ : run) {
        bool echo = EchoGuard::isProbableEcho(fixture.line, fixture.meeting, cache);
        benchmark::DoNotOptimize(echo);
    }
}

} // namespace

BENCHMARK(benchEchoGuardWorstCase)
    ->ArgName("script")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(benchEchoGuardNewLineWithCache)
    ->ArgName("script")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(benchEchoGuardRepeatedWithCache)
    ->ArgName("script")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond);
