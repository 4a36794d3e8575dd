#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/async/async.h"
#include "app/controllers/async/qt_scheduler.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/concurrency/serial_executor.h"
#include "tests/app/controllers/analysis/analysis_rig.h"
#include "tests/support/qt/fake_provider_server.h"
#include "tests/support/qt/rewriting_transport.h"
#include "tests/support/scripted_provider_answers.h"

#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace norvail::test {

// The waits of a request that the provider will hold silent: short, so that a time-out ends
// within a test. Every other request keeps the waits its controller asked for, as long as a real
// provider gets, so that no answer is lost on a slow machine.
inline constexpr TransportTimeouts silenceWaits { std::chrono::milliseconds(250),
    std::chrono::milliseconds(400) };

// How long, in milliseconds, a test on this rig waits for what must come: far longer than
// anything takes, even on a slow and loaded machine under the sanitizers.
inline constexpr int loopbackPatience = 60'000;

// Sends through `inner`, with `silenceWaits` in place of the asked waits for the requests that
// `silent` says the provider will not answer in time.
class SilenceAwareTransport final : public ProviderTransport {
public:
    SilenceAwareTransport(ProviderTransport& inner, std::function<bool(const HTTPRequest&)> silent)
        : m_inner(inner)
        , m_silent(std::move(silent))
    {
    }

    QCoro::Task<HttpResult> post(
        HTTPRequest request, TransportTimeouts timeouts, CancelToken cancel) override
    {
        if (m_silent(request))
            timeouts = silenceWaits;
        auto sending = m_inner.post(std::move(request), timeouts, std::move(cancel));
        co_return co_await std::move(sending);
    }

private:
    ProviderTransport& m_inner;
    std::function<bool(const HTTPRequest&)> m_silent;
};

// The analysis controller on real time, real workers and the real network client, talking to
// the fake provider on the loopback interface. Settings live in the temporary folder's "config".
struct LoopbackRig {
    explicit LoopbackRig(OpportunityState state = {})
        : settings(folder.path() / "config")
        , scheduler(continuous)
        , rewriting(network, server.base())
        , transport(rewriting,
              [this](const HTTPRequest& request) {
                  return server.nextStalls() || answers.silences(request.url, request.body);
              })
        , services(std::move(state))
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
        return QTest::qWaitFor([&] { return loaded; }, loopbackPatience);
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
    RewritingTransport rewriting;
    SilenceAwareTransport transport;
    FakeAppModelServices services;
    // The waits of a real provider.
    ProviderSessions requestWaits;
    std::unique_ptr<CloudAnalysisController> ai;
};

} // namespace norvail::test
