#pragma once

#include "app/controllers/live_call/live_call_controller.h"
#include "app/model/app_model.h"
#include "core/capture/capture_authority.h"
#include "tests/support/qt/app_model_fixture.h"
#include "tests/support/qt/idle_controllers.h"

#include <cmath>
#include <coroutine>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail::test {

// What the lead says in the calls these tests hold.
inline constexpr const char* leadWords = "we answer every request by hand today";

// Records what the live call asks of cloud coaching. `finalize` can be held open until
// `releaseFinalize` or `cancel`.
class RecordingAnalysis final : public IdleAnalysisController {
public:
    struct Authorization {
        std::set<std::string> ids;
        std::string sessionID;
        std::optional<CoachingMode> mode;
    };

    std::vector<Authorization> authorizations;
    std::vector<std::string> enqueued;
    std::vector<std::string> shown;
    std::vector<double> finalizations;
    int cancels = 0;
    bool holdFinalize = false;
    // Every call in order: "authorize", "enqueue", "cancel", "finalize".
    std::vector<std::string>* journal = nullptr;

    void releaseFinalize();

    [[nodiscard]] UsagePolicy policy() const override { return m_policy; }
    void setPolicy(UsagePolicy policy) override { m_policy = policy; }
    void savePolicy() override { }
    [[nodiscard]] CoachingMode coachingMode() const override { return CoachingMode::single; }
    void setCoachingMode(CoachingMode) override { }
    [[nodiscard]] std::string consultantProfile() const override { return {}; }
    void setConsultantProfile(std::string) override { }
    [[nodiscard]] std::optional<double> lastRequestSeconds() const override { return {}; }
    [[nodiscard]] bool busy() const override { return false; }
    [[nodiscard]] bool pickBusy() const override { return false; }
    [[nodiscard]] bool coaching() const override { return false; }
    [[nodiscard]] bool caughtUp(const OpportunityState&) const override { return true; }
    void noteShown(const std::string& question) override { shown.push_back(question); }
    void authorize(AppModelServices&, std::set<std::string> ids, std::string sessionID,
        std::optional<CoachingMode> mode) override;
    void run(Pass) override { }
    void runPick(PickOccasion) override { }
    void retry(Pass) override { }
    QCoro::Task<> finalize(double timeoutSeconds) override;
    void cancel() override;
    void enqueue(const std::string& sourceID) override;
    [[nodiscard]] const std::set<std::string>& allowedIDs() const override { return m_allowed; }

private:
    void note(const std::string& call)
    {
        if (journal)
            journal->push_back(call);
    }

    UsagePolicy m_policy;
    std::set<std::string> m_allowed;
    std::vector<std::coroutine_handle<>> m_heldFinalizations;
};

// Records the automatic draft: a scope whenever a call id is given and something is allowed.
class RecordingDrafts final : public IdleDraftController {
public:
    int cancels = 0;
    mutable std::vector<std::optional<std::string>> scopeRequests;
    std::vector<DraftScope> started;

    [[nodiscard]] bool busy() const override { return false; }
    void cancel() override { ++cancels; }
    [[nodiscard]] DraftOffer offer(const OpportunityState&, bool) const override
    {
        return DraftOffer::none;
    }
    [[nodiscard]] std::optional<DraftScope> scope(AppModelServices& model, AnalysisController& ai,
        std::optional<std::string> sessionID) const override;
    void start(DraftScope scope, AppModelServices&, AnalysisController&) override
    {
        started.push_back(std::move(scope));
    }
};

// The application's diagnostics controller, writing its reports under the fixture's storage
// folder, with a count of its resets and a copy of every snapshot it was handed.
class RecordingDiagnostics final : public DiagnosticsController {
public:
    struct Report {
        CaptureDiagnosticsSnapshot snapshot;
        std::string sessionID;
    };

    explicit RecordingDiagnostics(DiagnosticsEnvironment environment);

    int resets = 0;
    std::vector<Report> reports;
    CallDiagnosticsController real;

    void reset() override
    {
        ++resets;
        real.reset();
    }
    void record(std::string_view name, double seconds) override { real.record(name, seconds); }
    void display(const Cue& cue, bool quickPick) override { real.display(cue, quickPick); }
    [[nodiscard]] std::vector<TimingSample> samples() const override { return real.samples(); }
    void capture(const CaptureDiagnosticsSnapshot* snapshot, const std::string& sessionID) override
    {
        if (snapshot)
            reports.push_back({ *snapshot, sessionID });
        real.capture(snapshot, sessionID);
    }
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> captureSnapshot() const override
    {
        return real.captureSnapshot();
    }
    [[nodiscard]] std::optional<std::filesystem::path> captureReport() const override
    {
        return real.captureReport();
    }
    // The samples named `metric`.
    [[nodiscard]] std::vector<double> named(std::string_view metric) const;
};

// The real live call controller over the fixture's clocks, scheduler, settings and scripted
// capture adapter, beside recording fakes of the other controllers it talks to.
class LiveCallFactory final : public ControllerFactory {
public:
    AppModelFixture* fixture = nullptr;
    RecordingAnalysis* analysis = nullptr;
    RecordingDrafts* drafts = nullptr;
    RecordingDiagnostics* diagnostics = nullptr;
    CaptureLiveCallController* live = nullptr;
    int adaptersMade = 0;
    // When set, makes the adapters instead of handing out the fixture's scripted one.
    std::function<std::shared_ptr<CaptureAdapter>()> makeAdapter;

    std::unique_ptr<AnalysisController> makeAnalysis() override;
    std::unique_ptr<LiveCallController> makeLiveCall() override;
    std::unique_ptr<DiagnosticsController> makeDiagnostics() override;
    std::unique_ptr<EvaluationController> makeEvaluation() override
    {
        return std::make_unique<IdleEvaluationController>();
    }
    std::unique_ptr<DraftController> makeDrafts() override;
    std::unique_ptr<PrepareController> makePrepare() override
    {
        return std::make_unique<IdlePrepareController>();
    }
    std::unique_ptr<WindowIconController> makeWindowIcon() override
    {
        return std::make_unique<IdleWindowIconController>();
    }
};

// The real model with the live call controller, opened on a fresh opportunity.
class LiveCallHarness {
public:
    struct Options {
        Language language = Language::english;
        // Anthropic is the selected provider, with a saved key and current rates for its model
        // unless switched off below.
        bool cloudReady = false;
        bool keySaved = true;
        std::string ratesModel {}; // empty: the selected model
        bool ratesExpired = false;
        // Stay in the demo instead of opening an opportunity.
        bool demo = false;
    };

    LiveCallHarness();
    explicit LiveCallHarness(Options options);

    [[nodiscard]] AppModel& model() { return fixture.model(); }
    [[nodiscard]] CaptureLiveCallController& live() { return *factory.live; }
    [[nodiscard]] RecordingAnalysis& ai() { return *factory.analysis; }
    [[nodiscard]] RecordingDrafts& drafts() { return *factory.drafts; }
    [[nodiscard]] RecordingDiagnostics& diagnostics() { return *factory.diagnostics; }
    [[nodiscard]] FakeCaptureAdapter& capture() { return fixture.capture(); }
    [[nodiscard]] std::shared_ptr<const OpportunityState> state() { return model().state(); }

    // Confirms the notice and starts a call with these settings; settled.
    void start(bool cloud = false, bool meeting = true, bool microphone = true);
    // Runs the operation without settling the store's worker: queued calls only.
    void launchHeld(QCoro::Task<> task);
    // Runs queued calls only; the store's jobs wait.
    void spin();
    // The latest revision of every source of the channel, in stored order.
    [[nodiscard]] std::vector<Source> lines(Channel channel);
    [[nodiscard]] Source line(const std::string& text);
    // Opportunity-state sessions, newest last.
    [[nodiscard]] std::vector<CallSession> sessions();

    LiveCallFactory factory;
    AppModelFixture fixture { &factory };
    std::vector<std::string> journal;
};

// Capture events.
[[nodiscard]] CaptureEvent transcript(
    std::string text, Channel channel, double startUptime, double endUptime);
[[nodiscard]] CaptureEvent partial(std::string text, Channel channel = Channel::microphone);

} // namespace norvail::test
