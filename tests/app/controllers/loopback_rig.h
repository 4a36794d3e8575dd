#pragma once

#include "app/controllers/analysis_controller.h"
#include "app/controllers/async.h"
#include "app/controllers/provider_transport.h"
#include "app/controllers/qt_scheduler.h"
#include "core/concurrency/serial_executor.h"
#include "tests/app/controllers/analysis_rig.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/rewriting_transport.h"
#include "tests/support/scripted_provider_answers.h"

#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace norvail::test {

// Waits short enough that a silent provider ends a request within a test, and long enough for
// any answer over the loopback interface.
inline constexpr TransportTimeouts loopbackTimeouts { std::chrono::milliseconds(1'200),
    std::chrono::milliseconds(1'500) };
inline const ProviderSessions loopbackSessions { loopbackTimeouts, loopbackTimeouts,
    loopbackTimeouts };

// The analysis controller on real time, real workers and the real network client, talking to
// the fake provider on the loopback interface. Settings live in the temporary folder's "config".
struct LoopbackRig {
    explicit LoopbackRig(OpportunityState state = {}, ProviderSessions sessions = {})
        : settings(folder.path() / "config")
        , scheduler(continuous)
        , transport(network, server.base())
        , services(std::move(state))
        , requestWaits(sessions)
    {
        ai = std::make_unique<CloudAnalysisController>(environment());
        services.analysis = ai.get();
        services.engine = EngineEnvironment { &wall, &capture, &ids };
    }

    // What a request controller of this rig is built with.
    [[nodiscard]] AnalysisEnvironment environment()
    {
        return analysisEnvironment(*this, requestWaits);
    }

    // Selects `provider` and `model` with `key` saved and rates confirmed for a day.
    void select(AIProvider provider, const std::string& model, const std::string& key)
    {
        services.selectedProvider = provider;
        services.model = model;
        keys.store(provider, key);
        UsagePolicy policy = confirmedPolicy(provider, model);
        policy.rateValidUntil = wall.now() + 86'400.0;
        ai->setPolicy(policy);
    }

    // Loads the usage ledger from `root`; false when that did not finish in time.
    [[nodiscard]] bool load(const std::filesystem::path& root)
    {
        bool loaded = false;
        launch([](AnalysisController& analysis, std::filesystem::path at,
                   bool& done) -> QCoro::Task<> {
            auto loading = analysis.load(std::move(at));
            co_await loading;
            done = true;
        }(*ai, root, loaded));
        return QTest::qWaitFor([&] { return loaded; }, 5'000);
    }

    // From now on every request is answered by the scripted provider, after its switches. A
    // silent answer is held far longer than any request waits.
    void serveScripted()
    {
        server.onRequest = [this](const RecordedRequest& request) {
            const ScriptedProviderAnswers::Answer scripted
                = answers.respond(request.target, request.body);
            CannedAnswer answer = CannedAnswer::of(scripted.status, scripted.body);
            answer.headers = { { "Content-Type", "application/json" } };
            if (scripted.silent)
                answer.stall = std::chrono::minutes(10);
            server.enqueue(std::move(answer));
        };
    }

    TemporaryFolder folder;
    SettingsStore settings;
    FakeSecretStore keys;
    SerialExecutor secrets;
    SerialExecutor ledgerWorker;
    BootContinuousClock continuous;
    QtScheduler scheduler;
    SystemWallClock wall;
    SteadyCaptureClock capture;
    SequentialIdentifierSource ids;
    FakeProviderServer server;
    ScriptedProviderAnswers answers;
    NetworkProviderTransport network;
    RewritingTransport transport;
    FakeAppModelServices services;
    ProviderSessions requestWaits;
    std::unique_ptr<CloudAnalysisController> ai;
};

} // namespace norvail::test
