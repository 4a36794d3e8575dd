#include "core/text/text.h"
#include "tests/support/cluster_search_reference.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace norvail;

namespace {

// A 240 KB brief built against the cluster search: "e" and a combining acute 80,000 times, then a
// bare "e". A 200-cluster quote followed by "e" occurs at every cluster, but only the last
// occurrence ends on a cluster boundary.
struct Worst {
    std::string text;
    std::string quote;
    Worst()
    {
        const std::string acute = "e\xCC\x81";
        for (int i = 0; i < 80'000; ++i)
            text += acute;
        text += "e";
        for (int i = 0; i < 200; ++i)
            quote += acute;
        quote += "e";
    }
};

const Worst& worst()
{
    static const Worst value;
    return value;
}

const std::size_t expected = 80'000 * 3 - 200 * 3;

void benchClusterSearchWorstCase(benchmark::State& run)
{
    const Worst& input = worst();
    for (auto _ : run)
        benchmark::DoNotOptimize(findOnClusterBoundaries(input.text, input.quote));
    if (findOnClusterBoundaries(input.text, input.quote) != expected)
        run.SkipWithError("the whole occurrence at the end was not found");
}
BENCHMARK(benchClusterSearchWorstCase)->Unit(benchmark::kMillisecond);

// Peer: finding the cluster boundaries of the same text once, which any search on it needs.
void benchGraphemeBoundariesPeer(benchmark::State& run)
{
    const Worst& input = worst();
    for (auto _ : run)
        benchmark::DoNotOptimize(graphemeBoundaries(input.text));
    if (graphemeBoundaries(input.text).size() != 80'002)
        run.SkipWithError("unexpected cluster count");
}
BENCHMARK(benchGraphemeBoundariesPeer)->Unit(benchmark::kMillisecond);

// Peer: the one-by-one search, which rescans the quote at every cluster.
void benchOneByOnePeer(benchmark::State& run)
{
    const Worst& input = worst();
    for (auto _ : run)
        benchmark::DoNotOptimize(test::firstOccurrenceOnBoundaries(input.text, input.quote));
    if (test::firstOccurrenceOnBoundaries(input.text, input.quote) != expected)
        run.SkipWithError("the whole occurrence at the end was not found");
}
BENCHMARK(benchOneByOnePeer)->Unit(benchmark::kMillisecond);

} // namespace
