#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "core/clock/continuous_clock.h"
#include "core/json/json_coding.h"
#include "core/provider/usage_policy.h"
#include "platform/settings/settings_store.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"
#include "tests/support/provider_fixtures.h"
#include "tests/support/qt/fake_app_model_services.h"
#include "tests/support/qt/fake_provider_transport.h"
#include "tests/support/qt/fake_scheduler.h"
#include "tests/support/qt/fake_secret_store.h"
#include "tests/support/sample_coaching_input.h"
#include "tests/support/temporary_folder.h"

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

namespace norvail::test {

// A recap answer with nothing in it.
inline constexpr const char* recapAnswer
    = R"({"observations": [], "question": null, "recommendations": []})";

// The continuous clock of a fake scheduler: it moves only when the scheduler's time does.
class SchedulerClock final : public ContinuousClock {
public:
    explicit SchedulerClock(const FakeScheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }
    [[nodiscard]] double now() const override { return 5'000.0 + m_scheduler.now(); }

private:
    const FakeScheduler& m_scheduler;
};

inline const std::vector<std::string> callLines
    = { "We get 40 claims a day.", "Marta checks each one by hand." };

// A live answer that quotes the first call line.
inline constexpr const char* liveAnswerText
    = R"({"observations": [{"checkpoint": "workflow", "sourceID": "s1", "sourceRevision": 1,
        "quote": "40 claims a day"}], "question": null})";

// The stored successful answer of `provider` with its text replaced by `text`; the usage report
// of the stored answer stays.
inline std::string providerAnswer(AIProvider provider, const std::string& text)
{
    Json body
        = parseJSON(providerFixture(std::string(rawValue(provider)) + "/response-success.json"));
    switch (provider) {
    case AIProvider::gemini:
        body["candidates"][0]["content"]["parts"][0]["text"] = text;
        break;
    case AIProvider::anthropic:
        for (Json& block : body["content"])
            if (block["type"] == "text")
                block["text"] = text;
        break;
    case AIProvider::openAI:
        for (Json& item : body["output"])
            if (item["type"] == "message")
                item["content"][0]["text"] = text;
        break;
    }
    return writeJSON(body);
}

// Rates confirmed for `model` of `provider` until long after the fake clock's time.
inline UsagePolicy confirmedPolicy(AIProvider provider, std::string model)
{
    UsagePolicy policy;
    policy.inputPerMillion = 1.0;
    policy.outputPerMillion = 2.0;
    policy.ratesConfirmed = true;
    policy.confirmedModelID = std::move(model);
    policy.confirmedProviderID = std::string(rawValue(provider));
    policy.rateValidUntil = 900'000'000.0;
    return policy;
}

// The environment of a controller built from a test rig's members of the same names.
template <typename Rig> AnalysisEnvironment analysisEnvironment(Rig& rig, ProviderSessions sessions)
{
    return AnalysisEnvironment { .settings = &rig.settings,
        .keys = &rig.keys,
        .secretsExecutor = &rig.secrets,
        .ledgerExecutor = &rig.ledgerWorker,
        .scheduler = &rig.scheduler,
        .wallClock = &rig.wall,
        .continuousClock = &rig.continuous,
        .captureClock = &rig.capture,
        .ids = &rig.ids,
        .transport = &rig.transport,
        .sessions = sessions };
}

// The analysis controller over fakes: settings and "usage.json" in a temporary folder, keys in
// memory, workers run by hand, timers on virtual time, the transport answered by the test.
struct AnalysisRig {
    explicit AnalysisRig(OpportunityState state = runningCloudCall(callLines))
        : settings(folder.path())
        , continuous(scheduler)
        , services(std::move(state))
    {
        scheduler.follow(wall);
        scheduler.follow(capture);
        ai = std::make_unique<CloudAnalysisController>(analysisEnvironment(*this, {}));
        services.analysis = ai.get();
        services.engine = EngineEnvironment { &wall, &capture, &ids };
        keys.store(AIProvider::gemini, "GEMINI-KEY-0123456789");
        ai->setPolicy(confirmedPolicy(AIProvider::gemini, "gemini-test"));
    }

    // Runs worker jobs, queued calls and scripted answers until nothing moves.
    void settle()
    {
        for (int round = 0; round < 40; ++round) {
            std::size_t moved = secrets.runAll() + ledgerWorker.runAll();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            moved += static_cast<std::size_t>(transport.deliver());
            if (moved == 0 && round > 2)
                return;
        }
    }
    void load()
    {
        launch(ai->load(folder.path()));
        settle();
    }
    // Moves virtual time in small steps, settling after each, so flows that wait again after a
    // wait keep up.
    void advance(double seconds, double step = 0.05)
    {
        for (double done = 0; done < seconds - 1e-9; done += step) {
            scheduler.advance(std::min(step, seconds - done));
            settle();
        }
    }
    void authorize(std::optional<CoachingMode> mode = CoachingMode::single)
    {
        std::set<std::string> allowed;
        for (const Source& source : services.state()->sources)
            allowed.insert(source.id);
        ai->authorize(services, allowed, "CALL", mode);
    }
    void answer(int status, std::string body)
    {
        transport.script(HttpResult { status, std::move(body) });
    }
    [[nodiscard]] std::filesystem::path usageFile() const { return folder.path() / "usage.json"; }

    TemporaryFolder folder;
    SettingsStore settings;
    FakeSecretStore keys;
    ManualExecutor secrets;
    ManualExecutor ledgerWorker;
    FakeScheduler scheduler;
    FakeWallClock wall;
    SchedulerClock continuous;
    FakeCaptureClock capture;
    SequentialIdentifierSource ids;
    FakeProviderTransport transport;
    FakeAppModelServices services;
    std::unique_ptr<CloudAnalysisController> ai;
};

} // namespace norvail::test
