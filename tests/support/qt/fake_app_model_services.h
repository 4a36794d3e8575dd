#pragma once

#include "app/controllers/app_model_services.h"
#include "core/engine/opportunity_engine.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt/idle_controllers.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvail::test {

// Keeps every timing sample it is given.
class TimingRecorder final : public IdleDiagnosticsController {
public:
    void reset() override { timings.clear(); }
    void record(std::string_view name, double seconds) override
    {
        timings.emplace_back(std::string(name), seconds);
    }
    void display(const Cue&, bool) override { }

    std::vector<std::pair<std::string, double>> timings;
};

// A live call controller that is engaged when the test says so and does nothing else.
class StubLiveCall final : public IdleLiveCallController {
public:
    [[nodiscard]] bool engaged() const override { return isEngaged; }
    [[nodiscard]] bool running() const override { return isEngaged; }
    [[nodiscard]] bool paused() const override { return false; }
    [[nodiscard]] bool preparing() const override { return false; }
    [[nodiscard]] bool ending() const override { return false; }
    [[nodiscard]] bool cloudEnabled() const override { return isEngaged; }
    [[nodiscard]] std::optional<std::string> activeSessionID() const override { return {}; }
    QCoro::Task<> start(AppModelServices&) override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> end(RunEnding) override { co_return; }

    bool isEngaged = false;
};

// An evaluation controller whose running flag a test sets.
class StubEvaluation final : public IdleEvaluationController {
public:
    [[nodiscard]] bool running() const override { return isRunning; }

    bool isRunning = false;
};

// What a controller sees of the application model, without the model: a published state the
// test sets, a record of every command sent and cue refresh asked for, and, with an engine
// environment, the real engine applying the commands (a refusal answers false).
class FakeAppModelServices final : public QObject, public AppModelServices {
    Q_OBJECT
public:
    explicit FakeAppModelServices(OpportunityState state, QObject* parent = nullptr);
    ~FakeAppModelServices() override;

    [[nodiscard]] std::shared_ptr<const OpportunityState> state() const override { return m_state; }
    void setState(OpportunityState state)
    {
        m_state = std::make_shared<const OpportunityState>(std::move(state));
    }
    [[nodiscard]] bool ready() const override { return isReady; }
    QCoro::Task<bool> send(Command command) override;
    QCoro::Task<> refreshCue(std::optional<Checkpoint> focus, CueRequest request) override;

    [[nodiscard]] AIProvider provider() const override { return selectedProvider; }
    [[nodiscard]] std::string providerModel() const override { return model; }
    [[nodiscard]] std::string providerWorkspaceID() const override { return workspaceID; }
    [[nodiscard]] bool hasAPIKey() const override { return true; }

    [[nodiscard]] AnalysisController& ai() const override { return *analysis; }
    [[nodiscard]] LiveCallController& live() const override { return m_live; }
    [[nodiscard]] DraftController& drafts() const override { return m_drafts; }
    [[nodiscard]] PrepareController& prepare() const override { return m_prepare; }
    [[nodiscard]] DiagnosticsController& diagnostics() const override { return m_diagnostics; }
    [[nodiscard]] EvaluationController& evaluation() const override { return m_evaluation; }
    [[nodiscard]] ConsentStore& consent() const override { return *m_consent; }

    void cancelAnalysis() override;
    [[nodiscard]] bool cloudStarting() const override { return starting; }
    [[nodiscard]] WorkspacePage page() const override;
    void setPage(WorkspacePage) override { }
    [[nodiscard]] const std::optional<std::string>& error() const override { return m_error; }
    void setError(std::optional<std::string> text) override { m_error = std::move(text); }
    QCoro::Task<> begin() override { co_return; }

    [[nodiscard]] StubLiveCall& liveCall() const noexcept { return m_live; }
    [[nodiscard]] StubEvaluation& evaluationStub() const noexcept { return m_evaluation; }
    [[nodiscard]] const TimingRecorder& samples() const noexcept { return m_diagnostics; }

    // Settings a test changes directly.
    AIProvider selectedProvider = AIProvider::gemini;
    std::string model = "gemini-test";
    std::string workspaceID;
    bool starting = false;
    // False while the opportunity is still opening.
    bool isReady = true;
    AnalysisController* analysis = nullptr;
    // With an environment, commands go through the real engine; without, `sendResult` answers.
    std::optional<EngineEnvironment> engine;
    bool sendResult = true;
    // Called with each command as it arrives, before it is applied: a test acts here while the
    // sender waits for its store.
    std::function<void(const Command&)> onSend;

    std::vector<Command> sent;
    int cueRefreshes = 0;

private:
    std::shared_ptr<const OpportunityState> m_state;
    mutable StubLiveCall m_live;
    mutable IdleDraftController m_drafts;
    mutable IdlePrepareController m_prepare;
    mutable TimingRecorder m_diagnostics;
    mutable StubEvaluation m_evaluation;
    FakeWallClock m_consentClock;
    std::unique_ptr<ConsentStore> m_consent;
    std::optional<std::string> m_error;
};

} // namespace norvail::test
