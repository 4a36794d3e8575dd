// Main-thread time of one live coaching request, from `run` to the applied analysis, with the
// answer at hand at once: a full 12,000-character window over a call of 2,000 lines and a usage
// ledger of 100,000 charges. The network wait and the ledger file's write (on its own worker)
// are not counted. Peers in the same run: the core's own build, decode and apply of the same
// input and answer, and the ledger's main-thread part (reserve and settle; the writer repeats
// them on its own copy).
#include "app/controllers/analysis/analysis_controller.h"
#include "core/coaching_request/provider_request.h"
#include "core/engine/opportunity_engine.h"
#include "core/review/latest_sources.h"
#include "platform/provider/usage_ledger_store.h"
#include "tests/app/controllers/analysis/analysis_rig.h"
#include "tests/support/sample_record.h"
#include "tests/support/sample_usage_ledger.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fmt/format.h>

using namespace norvail;

namespace {

constexpr const char* answerText = R"({"observations": [], "question": null})";

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A call of 2,000 analysed lines followed by twelve unanalysed lines of 1,000 characters: the
// next live window is exactly 12,000 characters.
OpportunityState benchCall()
{
    OpportunityState state = test::liveCallState(2'000, 100, 50);
    state.mode = ProcessingMode::cloud;
    std::set<std::string> analysed;
    for (const Source& source : latestSources(state))
        for (const auto& piece : AnalysisWindow::pieces(source))
            analysed.insert(piece.key);
    state.analyzedKeys = analysed;
    std::vector<Source> sources(state.sources.begin(), state.sources.end());
    const Source model = sources.back();
    for (int i = 0; i < 12; ++i) {
        Source line = model;
        line.id = fmt::format("tail-{}", i);
        line.revision = 1;
        line.text = test::textOfLength(1'000);
        line.probableEcho = false;
        sources.push_back(line);
    }
    state.sources = std::move(sources);
    return state;
}

UsagePolicy benchPolicy()
{
    UsagePolicy policy = test::confirmedPolicy(AIProvider::gemini, "gemini-test");
    policy.sessionLimit = 1e12;
    policy.dailyLimit = 1e12;
    policy.dailyRequestLimit = 1'000'000'000;
    return policy;
}

struct Bench {
    Bench()
        : call(benchCall())
        , rig(call)
    {
        UsageLedgerStore(rig.folder.path()).save(test::sampleUsageLedger(100'000));
        rig.load();
        rig.ai->setPolicy(benchPolicy());
        std::set<std::string> allowed;
        for (const Source& source : call.sources)
            allowed.insert(source.id);
        rig.ai->authorize(rig.services, allowed, "CALL", CoachingMode::single);
        answer = test::providerAnswer(AIProvider::gemini, answerText);
    }

    // One request; returns the main thread's seconds without the ledger writer's work.
    double request()
    {
        rig.services.setState(call);
        rig.transport.script(HttpResult { 200, answer });
        double spent = 0;
        const auto timed = [&spent](auto&& work) {
            const double start = threadSeconds();
            work();
            spent += threadSeconds() - start;
        };
        const std::size_t applied = rig.services.sent.size();
        timed([&] { rig.ai->run(AnalysisController::Pass::update); });
        for (int round = 0; round < 200 && rig.services.sent.size() == applied; ++round) {
            rig.ledgerWorker.runAll(); // the writer's own thread in the application
            timed([&] {
                rig.secrets.runAll();
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                rig.transport.deliver();
            });
        }
        timed([&] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        });
        if (rig.services.sent.size() == applied)
            throw std::runtime_error("the request was not applied: " + rig.ai->status());
        return spent;
    }

    OpportunityState call;
    test::AnalysisRig rig;
    std::string answer;
};

void benchLiveRequest(benchmark::State& run)
{
    Bench bench;
    for (auto _ : run)
        run.SetIterationTime(bench.request());
}
BENCHMARK(benchLiveRequest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The core alone: build the request, decode the answer and apply it to the engine.
void benchCoreBuildDecodeApply(benchmark::State& run)
{
    const OpportunityState call = benchCall();
    std::set<std::string> allowed;
    for (const Source& source : call.sources)
        allowed.insert(source.id);
    const auto window = AnalysisWindow::next(call, allowed, 12'000);
    const std::string answer = test::providerAnswer(AIProvider::gemini, answerText);
    test::FakeWallClock wall;
    test::FakeCaptureClock capture;
    test::SequentialIdentifierSource ids;
    for (auto _ : run) {
        const ReasoningInput input(
            call, *window, allowed, false, ReasoningProfile::live, {}, std::nullopt, std::nullopt);
        const HTTPRequest request = ProviderRequest::build(
            input, "KEY", AIProvider::gemini, "gemini-test", std::nullopt, 4096);
        benchmark::DoNotOptimize(request);
        AnalysisResult result = ProviderRequest::decode(
            answer, input, AIProvider::gemini, std::string_view("gemini-test"), wall, ids);
        const OpportunityState applied = OpportunityEngine::applied(call,
            commands::Analysis { std::move(result) }, EngineEnvironment { &wall, &capture, &ids });
        benchmark::DoNotOptimize(applied);
    }
}
BENCHMARK(benchCoreBuildDecodeApply)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The ledger's part on the main thread: reserve and settle.
void benchLedgerMainThread(benchmark::State& run)
{
    UsageLedger ledger = test::sampleUsageLedger(100'000);
    const UsagePolicy policy = benchPolicy();
    int next = 0;
    for (auto _ : run) {
        const std::string id = fmt::format("BENCH-{}", next++);
        ledger.reserve(id, "CALL", "2026-05-09", 40'000, 4096, policy,
            std::string_view("gemini-test"), AIProvider::gemini, 800'000'000.0);
        ledger.settle(id, 10'000, 300, policy);
        benchmark::DoNotOptimize(ledger.charges().back());
    }
}
BENCHMARK(benchLedgerMainThread)->Unit(benchmark::kMillisecond)->Iterations(2'000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
