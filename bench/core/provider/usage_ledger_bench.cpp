#include "core/provider/usage_ledger.h"

#include "core/provider/usage_ledger_json.h"
#include "tests/support/sample_usage_ledger.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/resource.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {
namespace {

// Each benchmark runs on a year-sized ledger (the last argument sets the charges) and adds a
// fixed number of requests per repetition, so the ledger stays near its nominal size.
constexpr int requestsPerRepetition = 2'000;

// The page faults the process took so far: a buffer the encode touches for the first time
// costs one for every page it writes.
double pageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// The plain definition of a total, to check the indexed totals once.
double inOrderSum(const UsageLedger& ledger, std::optional<std::string_view> session,
    std::optional<std::string_view> day)
{
    double sum = 0;
    for (const UsageCharge& charge : ledger.charges()) {
        if ((!session || charge.sessionID == *session) && (!day || charge.day == *day))
            sum += charge.cost;
    }
    return sum;
}

// One provider request as the analysis controller makes it: reserve in today's session, settle
// with the reported counts, then the session and daily totals it shows.
void benchRequestCycle(benchmark::State& run)
{
    const auto count = static_cast<std::size_t>(run.range(0));
    UsageLedger ledger = test::sampleUsageLedger(count);
    const UsagePolicy policy = test::sampleUsagePolicy();
    const std::string session = test::sampleUsageSession(count - 1);
    const std::string day = test::sampleUsageDay(count - 1);
    std::size_t next = 0;
    double sessionTotal = 0;
    double dayTotal = 0;
    for (auto _ : run) {
        const std::string id
            = fmt::format("BE4C{:04X}-0000-4000-8000-{:012X}", next % 0x10000, next);
        ++next;
        ledger.reserve(id, session, day, 40'000, 4'096, policy, "gemini-3.8-flash",
            AIProvider::gemini, test::sampleUsageDate);
        ledger.settle(id, 10'000, 900, policy);
        sessionTotal = ledger.total(session, std::nullopt);
        dayTotal = ledger.total(std::nullopt, day);
        benchmark::DoNotOptimize(sessionTotal);
        benchmark::DoNotOptimize(dayTotal);
    }
    if (sessionTotal != inOrderSum(ledger, session, std::nullopt)
        || dayTotal != inOrderSum(ledger, std::nullopt, day))
        run.SkipWithError("indexed totals differ from the in-order sums");
}

void benchReserve(benchmark::State& run)
{
    const auto count = static_cast<std::size_t>(run.range(0));
    UsageLedger ledger = test::sampleUsageLedger(count);
    const UsagePolicy policy = test::sampleUsagePolicy();
    const std::string session = test::sampleUsageSession(count - 1);
    const std::string day = test::sampleUsageDay(count - 1);
    std::size_t next = 0;
    for (auto _ : run) {
        const std::string id
            = fmt::format("BE4C{:04X}-0000-4000-8000-{:012X}", next % 0x10000, next);
        ++next;
        ledger.reserve(id, session, day, 40'000, 4'096, policy, "gemini-3.8-flash",
            AIProvider::gemini, test::sampleUsageDate);
    }
    if (ledger.charges().size() != count + next)
        run.SkipWithError("a reservation was lost");
}

// Settles a charge of the current day again and again, the worst place for the per-day resum.
void benchSettle(benchmark::State& run)
{
    const auto count = static_cast<std::size_t>(run.range(0));
    UsageLedger ledger = test::sampleUsageLedger(count);
    const UsagePolicy policy = test::sampleUsagePolicy();
    const std::string id = ledger.charges()[count - 2].id;
    std::int64_t output = 1;
    for (auto _ : run) {
        ledger.settle(id, 10'000, output, policy);
        output = output % 4'000 + 1;
    }
    if (ledger.charges()[count - 2].estimated)
        run.SkipWithError("the charge was not settled");
}

void benchTotals(benchmark::State& run)
{
    const auto count = static_cast<std::size_t>(run.range(0));
    const UsageLedger ledger = test::sampleUsageLedger(count);
    const std::string session = test::sampleUsageSession(count - 1);
    const std::string day = test::sampleUsageDay(count - 1);
    double sum = 0;
    for (auto _ : run) {
        sum = ledger.total(session, std::nullopt) + ledger.total(std::nullopt, day);
        benchmark::DoNotOptimize(sum);
    }
    if (sum != inOrderSum(ledger, session, std::nullopt) + inOrderSum(ledger, std::nullopt, day))
        run.SkipWithError("indexed totals differ from the in-order sums");
}

// The whole ledger's total is a walk over every charge; no screen shows it, measured for scale.
void benchTotalOfEverything(benchmark::State& run)
{
    const UsageLedger ledger = test::sampleUsageLedger(static_cast<std::size_t>(run.range(0)));
    double sum = 0;
    for (auto _ : run) {
        sum = ledger.total(std::nullopt, std::nullopt);
        benchmark::DoNotOptimize(sum);
    }
    if (sum != inOrderSum(ledger, std::nullopt, std::nullopt))
        run.SkipWithError("wrong total");
}

void benchEncode(benchmark::State& run)
{
    const UsageLedger ledger = test::sampleUsageLedger(static_cast<std::size_t>(run.range(0)));
    std::string text;
    const double faultsBefore = pageFaults();
    for (auto _ : run) {
        encodeJSONText(ledger, text);
        benchmark::DoNotOptimize(text);
    }
    run.counters["faults"]
        = benchmark::Counter((pageFaults() - faultsBefore) / static_cast<double>(run.iterations()));
    run.counters["bytes"] = static_cast<double>(text.size());
    if (decodeJSONText<UsageLedger>(text) != ledger)
        run.SkipWithError("the encoded ledger does not read back");
}

// Other large allocations come and go between two saves in a running application (a decoded
// record, a request body), and the allocator gives what they freed back to the system: a new
// buffer of the ledger's size then starts on pages never touched, and each costs a fault. The
// blocks are left unwritten so that only the allocator's state changes, not what the caches hold.
void makeOtherLargeAllocations()
{
    for (const std::size_t megabytes : { 48u, 24u, 8u }) {
        const std::unique_ptr<char[]> block(new char[megabytes * 1024 * 1024]);
        benchmark::DoNotOptimize(block.get());
    }
    malloc_trim(0);
}

// The store keeps its text between saves (`kept`); the peer writes each into a new string.
void encodeCold(benchmark::State& run, bool kept)
{
    const UsageLedger ledger = test::sampleUsageLedger(static_cast<std::size_t>(run.range(0)));
    std::string text;
    double faults = 0;
    for (auto _ : run) {
        run.PauseTiming();
        if (!kept)
            text = {};
        makeOtherLargeAllocations();
        const double faultsBefore = pageFaults();
        run.ResumeTiming();
        if (kept)
            encodeJSONText(ledger, text);
        else
            text = encodeJSONText(ledger);
        benchmark::DoNotOptimize(text);
        faults += pageFaults() - faultsBefore;
    }
    run.counters["faults"] = benchmark::Counter(faults / static_cast<double>(run.iterations()));
    run.counters["bytes"] = static_cast<double>(text.size());
    if (decodeJSONText<UsageLedger>(text) != ledger)
        run.SkipWithError("the encoded ledger does not read back");
}

void benchEncodeCold(benchmark::State& run)
{
    encodeCold(run, true);
}

void benchEncodeColdIntoNewString(benchmark::State& run)
{
    encodeCold(run, false);
}

void benchDecode(benchmark::State& run)
{
    const UsageLedger ledger = test::sampleUsageLedger(static_cast<std::size_t>(run.range(0)));
    const std::string text = encodeJSONText(ledger);
    std::optional<UsageLedger> read;
    for (auto _ : run) {
        read = decodeJSONText<UsageLedger>(text);
        benchmark::DoNotOptimize(read);
    }
    if (read != ledger)
        run.SkipWithError("the decoded ledger differs");
}

void sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(1'000)->Arg(10'000)->Arg(100'000);
}

BENCHMARK(benchRequestCycle)
    ->Apply(sizes)
    ->Iterations(requestsPerRepetition)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(benchReserve)
    ->Apply(sizes)
    ->Iterations(requestsPerRepetition)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(benchSettle)->Apply(sizes);
BENCHMARK(benchTotals)->Apply(sizes);
BENCHMARK(benchTotalOfEverything)->Apply(sizes);
BENCHMARK(benchEncode)->Apply(sizes)->Unit(benchmark::kMillisecond);
// Both orders at 100,000 charges, where the goal is 20 ms; the new string each time is the peer.
BENCHMARK(benchEncodeCold)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(benchEncodeColdIntoNewString)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(benchDecode)->Apply(sizes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace norvail
