#include "platform/provider/usage_ledger_store.h"

#include "tests/support/sample_usage_ledger.h"
#include "tests/support/temporary_folder.h"

#include <benchmark/benchmark.h>

namespace norvail {
namespace {

// The save after every reservation and settlement: encoding, the owner-only temporary file,
// fsync, rename and the folder sync. The figure depends on the disk as much as on the code.
void benchSaveWithFsync(benchmark::State& run)
{
    const UsageLedger ledger = test::sampleUsageLedger(static_cast<std::size_t>(run.range(0)));
    const test::TemporaryFolder folder;
    const UsageLedgerStore store(folder.path());
    for (auto _ : run)
        store.save(ledger);
    if (store.load() != ledger)
        run.SkipWithError("the saved ledger does not read back");
}

// 40 and 250 charges: a fresh ledger after a single-model and a two-model evaluation run over
// the bundled scenarios, each of whose requests saves it twice.
BENCHMARK(benchSaveWithFsync)
    ->Arg(40)
    ->Arg(250)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace norvail
