/*
 * Test doubles for the model's controllers. Each fake reports state from public fields the test
 * sets and records its calls in public counters or lists. FakeAnalysisController::finalize and
 * FakeLiveCallController::pause await a HeldWait, so a test can stop those flows part-way through
 * and release them later. FakeControllerFactory makes one of each fake (idle ones for diagnostics
 * and the window icon) and keeps a raw pointer to the latest of each, which stays valid only while
 * the model that owns that controller keeps it.
 */
#pragma once

#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/model/app_model.h"
#include "tests/support/qt/idle_controllers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Controllers whose state the test sets and whose calls it counts. Awaited operations can be
// held until the test releases them.
namespace norvail::test {

// A wait the test ends by hand; `release()` resumes every flow waiting on it.
class HeldWait {
public:
    // Affects only waits that start later; a wait begun while not holding has already returned.
    void hold() { m_holding = true; }
    [[nodiscard]] bool holding() const noexcept { return m_holding; }
    [[nodiscard]] std::size_t waiting() const noexcept { return m_waiters.size(); }
    void release()
    {
        // Holding is cleared before anyone resumes, so a resumed flow that waits again passes
        // straight through.
        m_holding = false;
        auto waiters = std::move(m_waiters);
        // The moved-from vector has an unspecified state; clearing it guarantees an empty list.
        m_waiters.clear();
        for (auto& resume : waiters)
            resume(true);
    }
    // When not holding, it completes without suspending; otherwise the resume callback is stored
    // and the flow continues once release calls it with true.
    QCoro::Task<> wait(QObject* context)
    {
        if (!m_holding)
            co_return;
        auto waiting = awaitCallback<bool>(
            context, [this](std::function<void(bool)> resume) { m_waiters.push_back(resume); });
        co_await waiting;
    }

private:
    bool m_holding = false;
    std::vector<std::function<void(bool)>> m_waiters;
};

class FakeAnalysisController final : public IdleAnalysisController {
public:
    [[nodiscard]] UsagePolicy policy() const override { return policyValue; }
    void setPolicy(UsagePolicy value) override { policyValue = std::move(value); }
    void savePolicy() override { ++saves; }
    [[nodiscard]] CoachingMode coachingMode() const override { return mode; }
    void setCoachingMode(CoachingMode value) override { mode = value; }
    [[nodiscard]] std::string consultantProfile() const override { return profile; }
    void setConsultantProfile(std::string text) override { profile = std::move(text); }
    [[nodiscard]] std::optional<double> lastRequestSeconds() const override { return {}; }
    [[nodiscard]] bool busy() const override { return isBusy; }
    [[nodiscard]] bool pickBusy() const override { return false; }
    [[nodiscard]] bool coaching() const override { return false; }
    // Always reports the analysis as caught up, whatever the state.
    [[nodiscard]] bool caughtUp(const OpportunityState&) const override { return true; }
    void noteShown(const std::string&) override { }
    void authorize(AppModelServices&, std::set<std::string> ids, std::string sessionID,
        std::optional<CoachingMode> laneMode) override
    {
        // Each authorization is kept in call order, with its ids, session and lane mode unchanged.
        authorized.push_back({ std::move(ids), std::move(sessionID), laneMode });
    }
    void run(Pass pass) override { runs.push_back(pass); }
    void runPick(PickOccasion) override { }
    void retry(Pass pass) override { retries.push_back(pass); }
    QCoro::Task<> finalize(double timeoutSeconds) override
    {
        // The timeout is recorded before the wait, so a test sees it even while `finalizing` holds
        // the flow.
        finalizeTimeouts.push_back(timeoutSeconds);
        auto waiting = finalizing.wait(this);
        co_await waiting;
    }
    void cancel() override { ++cancels; }
    [[nodiscard]] std::string today() const override { return "2026-03-07"; }

    struct Authorization {
        std::set<std::string> ids;
        std::string sessionID;
        std::optional<CoachingMode> mode;
    };
    UsagePolicy policyValue;
    CoachingMode mode = CoachingMode::single;
    std::string profile;
    bool isBusy = false;
    int saves = 0;
    int cancels = 0;
    std::vector<Authorization> authorized;
    std::vector<Pass> runs;
    std::vector<Pass> retries;
    std::vector<double> finalizeTimeouts;
    HeldWait finalizing;
};

// A captured call the test switches on and off; every forwarded operation is recorded.
class FakeLiveCallController final : public IdleLiveCallController {
public:
    [[nodiscard]] bool engaged() const override { return isEngaged; }
    [[nodiscard]] bool running() const override { return isRunning; }
    [[nodiscard]] bool paused() const override { return isPaused; }
    [[nodiscard]] bool preparing() const override { return isPreparing; }
    [[nodiscard]] bool ending() const override { return isEnding; }
    [[nodiscard]] bool cloudEnabled() const override { return isCloud; }
    [[nodiscard]] std::optional<std::string> activeSessionID() const override { return {}; }
    QCoro::Task<> start(AppModelServices&) override
    {
        // `calls` keeps operation names in order; a held pause shows "pause" and gains "paused"
        // only after `pausing` is released.
        calls.push_back("start");
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls.push_back("pause");
        auto waiting = pausing.wait(this);
        co_await waiting;
        calls.push_back("paused");
    }
    QCoro::Task<> resume() override
    {
        calls.push_back("resume");
        co_return;
    }
    QCoro::Task<> end(RunEnding ending) override
    {
        // A finalize ending is recorded as "end(finalize)", any other ending as "end".
        calls.push_back(ending == RunEnding::finalize ? "end(finalize)" : "end");
        co_return;
    }

    bool isEngaged = false;
    bool isRunning = false;
    bool isPaused = false;
    bool isPreparing = false;
    bool isEnding = false;
    bool isCloud = false;
    std::vector<std::string> calls;
    HeldWait pausing;
};

class FakeEvaluationController final : public IdleEvaluationController {
public:
    [[nodiscard]] bool running() const override { return isRunning; }
    void cancel() override { ++cancels; }
    bool isRunning = false;
    int cancels = 0;
};

class FakeDraftController final : public IdleDraftController {
public:
    [[nodiscard]] bool busy() const override { return isBusy; }
    void cancel() override { ++cancels; }
    [[nodiscard]] DraftOffer offer(const OpportunityState&, bool idle) const override
    {
        // Offers `offered` only when idle; otherwise no offer.
        return idle ? offered : DraftOffer::none;
    }
    [[nodiscard]] DraftScope manualScope(const AppModelServices& model,
        const AnalysisController& ai, const std::string& sessionID) const override
    {
        // Reads the id through model.state(), so the services must hold a state; the allowed ids
        // are always empty.
        return DraftScope { .opportunityID = model.state()->id,
            .sessionID = sessionID,
            .allowedIDs = {},
            .provider = model.provider(),
            .model = model.providerModel(),
            .workspaceID = model.providerWorkspaceID(),
            .consultantProfile = ai.consultantProfile() };
    }
    [[nodiscard]] std::optional<DraftScope> scope(
        AppModelServices&, AnalysisController&, std::optional<std::string>) const override
    {
        // Never produces an automatic scope, so only manualScope yields a scope.
        return {};
    }
    void start(DraftScope scope, AppModelServices&, AnalysisController&) override
    {
        // The scope is recorded and nothing is run.
        started.push_back(scope);
    }
    void retry(AppModelServices&, AnalysisController&) override { ++retries; }

    bool isBusy = false;
    DraftOffer offered = DraftOffer::none;
    int cancels = 0;
    int retries = 0;
    std::vector<DraftScope> started;
};

class FakePrepareController final : public IdlePrepareController {
public:
    [[nodiscard]] bool busy() const override { return isBusy; }
    void cancel() override { ++cancels; }
    QCoro::Task<> start(AppModelServices&) override
    {
        ++starts;
        co_return;
    }
    bool isBusy = false;
    int cancels = 0;
    int starts = 0;
};

// Hands the model the fakes above and keeps a pointer to each for the test.
class FakeControllerFactory final : public ControllerFactory {
public:
    std::unique_ptr<AnalysisController> makeAnalysis() override
    {
        // Each make replaces the kept pointer; the factory owns nothing, so the pointer dangles
        // once the model drops the controller.
        auto made = std::make_unique<FakeAnalysisController>();
        ai = made.get();
        return made;
    }
    std::unique_ptr<LiveCallController> makeLiveCall() override
    {
        auto made = std::make_unique<FakeLiveCallController>();
        live = made.get();
        return made;
    }
    std::unique_ptr<DiagnosticsController> makeDiagnostics() override
    {
        // Diagnostics get an idle controller and no pointer is kept for the test.
        return std::make_unique<IdleDiagnosticsController>();
    }
    std::unique_ptr<EvaluationController> makeEvaluation() override
    {
        auto made = std::make_unique<FakeEvaluationController>();
        evaluation = made.get();
        return made;
    }
    std::unique_ptr<DraftController> makeDrafts() override
    {
        auto made = std::make_unique<FakeDraftController>();
        drafts = made.get();
        return made;
    }
    std::unique_ptr<PrepareController> makePrepare() override
    {
        auto made = std::make_unique<FakePrepareController>();
        prepare = made.get();
        return made;
    }
    std::unique_ptr<WindowIconController> makeWindowIcon() override
    {
        return std::make_unique<IdleWindowIconController>();
    }

    // Each stays null until the model asks the factory for that controller.
    FakeAnalysisController* ai = nullptr;
    FakeLiveCallController* live = nullptr;
    FakeEvaluationController* evaluation = nullptr;
    FakeDraftController* drafts = nullptr;
    FakePrepareController* prepare = nullptr;
};

} // namespace norvail::test
