#include "core/coaching/echo_guard.h"
#include "core/text/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// Goal for one judgement, whatever the script.
constexpr double goalMicroseconds = 1'000;

// Each judgement timed on its own, reported as the median and its share of the goal.
class Timings {
public:
    template <typename Judge> bool time(Judge&& judge)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool echo = judge();
        m_micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        return echo;
    }
    void report(benchmark::State& run)
    {
        if (m_micros.empty())
            return;
        auto middle = m_micros.begin() + static_cast<std::ptrdiff_t>(m_micros.size() / 2);
        std::nth_element(m_micros.begin(), middle, m_micros.end());
        run.counters["median_us"] = *middle;
        run.counters["median_of_goal"] = *middle / goalMicroseconds;
    }

private:
    std::vector<double> m_micros;
};

// A call's cache holds as many folded lines as a long call gives, then starts again: the meeting
// lines folded once, as when an earlier microphone line was judged against them.
constexpr std::size_t linesPerCall = 20;

void warm(EchoGuard::TokenCache& cache, const Fixture& fixture, benchmark::State& run)
{
    cache.clear();
    if (!EchoGuard::isProbableEcho(fixture.line, fixture.meeting, cache) || cache.size() < 2)
        run.SkipWithError("the repeated line was not recognised");
}

// The first judgement of a call: nothing folded yet, every meeting line folded for it. This is
// the judgement without a cache.
void benchEchoGuardWorstCase(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    Timings timings;
    for (auto _ : run) {
        bool echo = timings.time(
            [&] { return EchoGuard::isProbableEcho(fixture.line, fixture.meeting); });
        benchmark::DoNotOptimize(echo);
    }
    timings.report(run);
    // The last meeting line repeats the microphone line word for word.
    if (!EchoGuard::isProbableEcho(fixture.line, fixture.meeting))
        run.SkipWithError("the repeated line was not recognised");
}

// The steady state of a call: the meeting lines were folded into the call's cache when an
// earlier microphone line was judged against them, and each new microphone line is folded once,
// on arrival. Its words were heard on the meeting channel, as an echo's are.
void benchEchoGuardNewLineWithCache(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    EchoGuard::TokenCache cache;
    warm(cache, fixture, run);
    Source line = fixture.line;
    Timings timings;
    std::size_t count = 0;
    for (auto _ : run) {
        if (++count % linesPerCall == 0) {
            run.PauseTiming();
            warm(cache, fixture, run);
            run.ResumeTiming();
        }
        line.id = "mic-" + std::to_string(count); // a line the cache has not seen
        bool echo
            = timings.time([&] { return EchoGuard::isProbableEcho(line, fixture.meeting, cache); });
        benchmark::DoNotOptimize(echo);
    }
    timings.report(run);
    if (!EchoGuard::isProbableEcho(line, fixture.meeting, cache))
        run.SkipWithError("the repeated line was not recognised");
}

// A word of the script never heard before: `number` spelled in the script's letters after a
// word of the benchmark's vocabulary.
std::string newWord(std::int64_t script, std::size_t number)
{
    std::string word = script == 3 ? "स" : script == 0 ? "w" : "ñ";
    do {
        const auto digit = static_cast<char32_t>(number % 20);
        number /= 20;
        switch (script) {
        case 0:
        case 1:
            word += static_cast<char>('a' + digit);
            break;
        case 2: // a letter and a combining acute accent
            word += static_cast<char>('a' + digit);
            word += "\u0301";
            break;
        default: // a consonant and the vowel sign i
            appendCodePoint(word, U'\u0915' + digit);
            word += "\u093F";
            break;
        }
    } while (number != 0);
    return word;
}

// The steady state for a microphone line of words the call has not heard yet (speech of the
// consultant's own): every stretch of it is folded for the first time.
void benchEchoGuardNewWordsWithCache(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    EchoGuard::TokenCache cache;
    warm(cache, fixture, run);
    Source line = fixture.line;
    Timings timings;
    std::size_t count = 0;
    std::size_t number = 0;
    for (auto _ : run) {
        run.PauseTiming();
        if (++count % linesPerCall == 0)
            warm(cache, fixture, run);
        line.id = "mic-" + std::to_string(count);
        line.text.clear();
        for (std::size_t i = 0; i < 600; ++i) {
            if (!line.text.empty())
                line.text += (i % 12 == 0) ? ". " : " ";
            line.text += newWord(run.range(0), number++);
        }
        run.ResumeTiming();
        bool echo
            = timings.time([&] { return EchoGuard::isProbableEcho(line, fixture.meeting, cache); });
        benchmark::DoNotOptimize(echo);
    }
    timings.report(run);
    if (EchoGuard::isProbableEcho(line, fixture.meeting, cache))
        run.SkipWithError("a line of new words was taken for an echo");
}

// The same line judged again (after its hold, or when a meeting line arrives): every token is
// taken from the cache.
void benchEchoGuardRepeatedWithCache(benchmark::State& run)
{
    const Fixture fixture = worstCase(run.range(0));
    EchoGuard::TokenCache cache;
    warm(cache, fixture, run);
    Timings timings;
    for (auto _ : run) {
        bool echo = timings.time(
            [&] { return EchoGuard::isProbableEcho(fixture.line, fixture.meeting, cache); });
        benchmark::DoNotOptimize(echo);
    }
    timings.report(run);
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
BENCHMARK(benchEchoGuardNewWordsWithCache)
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
