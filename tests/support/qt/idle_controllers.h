#pragma once

#include "app/controllers/controllers.h"
#include "app/model/app_model.h"
#include "core/provider/gemini_error.h"

#include <QDate>
#include <QString>
#include <string>
#include <utility>

// Stand-ins for the controllers a test does not exercise: never busy or engaged, always caught
// up, never coaching. They keep what they are given (policy, mode, profile, the call's options
// and capture settings) so that settings round-trip, and do nothing else.
namespace norvail {

// savePolicy() does nothing, so a policy set here lasts only as long as the object.
class IdleAnalysisController : public AnalysisController {
public:
    using AnalysisController::AnalysisController;

    // Ends at once without touching the path.
    QCoro::Task<> load(std::filesystem::path) override { co_return; }
    [[nodiscard]] UsagePolicy policy() const override { return m_policy; }
    void setPolicy(UsagePolicy policy) override { m_policy = policy; }
    void savePolicy() override { }
    [[nodiscard]] CoachingMode coachingMode() const override { return m_mode; }
    void setCoachingMode(CoachingMode mode) override { m_mode = mode; }
    [[nodiscard]] std::string consultantProfile() const override { return m_profile; }
    void setConsultantProfile(std::string text) override { m_profile = std::move(text); }
    [[nodiscard]] std::optional<double> lastRequestSeconds() const override { return {}; }
    [[nodiscard]] bool busy() const override { return false; }
    [[nodiscard]] bool pickBusy() const override { return false; }
    [[nodiscard]] bool coaching() const override { return false; }
    // Reports caught up for any state.
    [[nodiscard]] bool caughtUp(const OpportunityState&) const override { return true; }
    void noteShown(const std::string&) override { }
    // Ignores its arguments, so allowedIDs() stays empty.
    void authorize(
        AppModelServices&, std::set<std::string>, std::string, std::optional<CoachingMode>) override
    {
    }
    void run(Pass) override { }
    void runPick(PickOccasion) override { }
    void retry(Pass) override { }
    QCoro::Task<> finalize(double) override { co_return; }
    void cancel() override { }
    [[nodiscard]] std::string status() const override { return "Local coaching ready"; }
    [[nodiscard]] bool enabled() const override { return false; }
    [[nodiscard]] bool analysisBlocked() const override { return false; }
    [[nodiscard]] bool pickBlocked() const override { return false; }
    [[nodiscard]] bool blocked() const override { return false; }
    void setBlocked(bool) override { }
    [[nodiscard]] CoachingMode laneMode() const override { return CoachingMode::single; }
    [[nodiscard]] bool twoModel() const override { return false; }
    [[nodiscard]] std::optional<double> lastPickSeconds() const override { return {}; }
    // A default-built ledger that nothing here ever changes.
    [[nodiscard]] const UsageLedger& ledger() const override { return m_ledger; }
    [[nodiscard]] bool usageStorageAvailable() const override { return false; }
    // The real current local date, zero-padded as year-month-day, so it follows the machine's
    // clock.
    [[nodiscard]] std::string today() const override
    {
        return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }
    [[nodiscard]] double dailyCost() const override { return 0; }
    [[nodiscard]] double sessionCost() const override { return 0; }
    void enqueue(const std::string&) override { }
    void schedule() override { }
    [[nodiscard]] double unplannedSpeech(const OpportunityState&) const override { return 0; }
    void testProvider(AppModelServices&) override { }
    // Without usage storage nothing may be booked, so nothing is sent.
    QCoro::Task<std::string> transmit(ReasoningInput, std::string, AIProvider, std::string,
        std::string, UsagePolicy, std::string, std::string, ErrorDetail, CancelToken) override
    {
        // The co_return makes this a coroutine, so the exception is kept in the task and thrown
        // when it is awaited, not at the call.
        throw GeminiError(GeminiError::Kind::budgetExceeded);
        co_return std::string();
    }
    [[nodiscard]] const std::set<std::string>& allowedIDs() const override { return m_allowed; }

private:
    UsagePolicy m_policy;
    UsageLedger m_ledger;
    std::set<std::string> m_allowed;
    CoachingMode m_mode = CoachingMode::single;
    std::string m_profile;
};

// Capture settings are kept and reported back, each setter going through assign() so listeners
// hear only real changes.
class IdleLiveCallController : public LiveCallController {
public:
    using LiveCallController::LiveCallController;

    [[nodiscard]] const CaptureConfiguration& configuration() const override
    {
        return m_configuration;
    }
    void setConfiguration(CaptureConfiguration configuration) override
    {
        assign(m_configuration, std::move(configuration));
    }
    [[nodiscard]] bool cloudEnabled() const override { return m_cloudEnabled; }
    void setCloudEnabled(bool enabled) override { assign(m_cloudEnabled, enabled); }
    [[nodiscard]] bool includeExistingNotes() const override { return m_includeExistingNotes; }
    void setIncludeExistingNotes(bool include) override { assign(m_includeExistingNotes, include); }
    [[nodiscard]] bool labelSpeakers() const override { return m_labelSpeakers; }
    void setLabelSpeakers(bool label) override { assign(m_labelSpeakers, label); }
    [[nodiscard]] bool noticeConfirmed() const override { return m_noticeConfirmed; }
    void setNoticeConfirmed(bool confirmed) override { assign(m_noticeConfirmed, confirmed); }
    [[nodiscard]] std::string selectedProcessName() const override { return m_processName; }
    void setSelectedProcessName(std::string name) override
    {
        assign(m_processName, std::move(name));
    }
    [[nodiscard]] std::int64_t echoLines() const override { return 0; }
    [[nodiscard]] std::string status() const override { return std::string(idleStatusText); }
    [[nodiscard]] bool engaged() const override { return false; }
    [[nodiscard]] bool running() const override { return false; }
    [[nodiscard]] bool paused() const override { return false; }
    [[nodiscard]] bool preparing() const override { return false; }
    [[nodiscard]] bool startupPending() const override { return false; }
    [[nodiscard]] bool ending() const override { return false; }
    [[nodiscard]] bool pausePending() const override { return false; }
    [[nodiscard]] double microphoneLevel() const override { return 0; }
    [[nodiscard]] double meetingLevel() const override { return 0; }
    [[nodiscard]] std::string partial() const override { return {}; }
    [[nodiscard]] std::optional<std::string> activeSessionID() const override { return {}; }
    // Microphone choice follows the configuration's microphone field.
    [[nodiscard]] bool canSelectMicrophone() const override { return m_configuration.microphone; }
    [[nodiscard]] std::optional<std::string> microphoneSelection() const override
    {
        return m_configuration.microphoneDeviceUID;
    }
    void setMicrophoneSelection(std::optional<std::string> uid) override
    {
        // Goes through selectMicrophone() so both entry points share the same guard.
        selectMicrophone(std::move(uid));
    }
    void selectMicrophone(std::optional<std::string> uid) override
    {
        // Does nothing and emits nothing when the microphone is off or the device is unchanged.
        if (!canSelectMicrophone() || uid == m_configuration.microphoneDeviceUID)
            return;
        // The whole configuration is rebuilt, so assign() compares and signals on the full struct.
        CaptureConfiguration next = m_configuration;
        next.microphoneDeviceUID = std::move(uid);
        assign(m_configuration, std::move(next));
    }
    QCoro::Task<> start(AppModelServices&) override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> end(RunEnding) override { co_return; }

private:
    // Needs operator== on T; the value is stored before changed() is emitted, so listeners read
    // the new one.
    template <typename T> void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }

    CaptureConfiguration m_configuration;
    bool m_cloudEnabled = false;
    bool m_includeExistingNotes = false;
    // Speaker labelling starts on while the other flags start off; the process name starts as
    // allSystemAudioName.
    bool m_labelSpeakers = true;
    bool m_noticeConfirmed = false;
    std::string m_processName = std::string(allSystemAudioName);
};

// Drops every sample and snapshot, so all queries come back empty.
class IdleDiagnosticsController : public DiagnosticsController {
public:
    using DiagnosticsController::DiagnosticsController;

    void reset() override { }
    void record(std::string_view, double) override { }
    void display(const Cue&, bool) override { }
    [[nodiscard]] std::vector<TimingSample> samples() const override { return {}; }
    void capture(const CaptureDiagnosticsSnapshot*, const std::string&) override { }
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> captureSnapshot() const override
    {
        return {};
    }
    [[nodiscard]] std::optional<std::filesystem::path> captureReport() const override { return {}; }
};

class IdleEvaluationController : public EvaluationController {
public:
    using EvaluationController::EvaluationController;

    [[nodiscard]] bool running() const override { return false; }
    // Always the initial status constant.
    [[nodiscard]] std::string status() const override { return std::string(initialStatus); }
    [[nodiscard]] std::optional<std::filesystem::path> lastReport() const override { return {}; }
    void chooseAndRun(AppModelServices&, EvaluationVariant) override { }
    void cancel() override { }
};

class IdleDraftController : public DraftController {
public:
    using DraftController::DraftController;

    [[nodiscard]] bool busy() const override { return false; }
    [[nodiscard]] std::optional<std::string> status() const override { return {}; }
    [[nodiscard]] bool failed() const override { return false; }
    [[nodiscard]] std::optional<std::string> attemptedSessionID() const override { return {}; }
    [[nodiscard]] std::optional<DraftScope> lastScope() const override { return {}; }
    void cancel() override { }
    [[nodiscard]] DraftOffer offer(const OpportunityState&, bool) const override
    {
        return DraftOffer::none;
    }
    [[nodiscard]] DraftScope manualScope(const AppModelServices&, const AnalysisController&,
        const std::string& sessionID) const override
    {
        // Only the session ID is filled in; every other field keeps its default.
        DraftScope scope;
        scope.sessionID = sessionID;
        return scope;
    }
    void retry(AppModelServices&, AnalysisController&) override { }
    // Never offers a scope, whatever it is given.
    [[nodiscard]] std::optional<DraftScope> scope(
        AppModelServices&, AnalysisController&, std::optional<std::string>) const override
    {
        return {};
    }
    void start(DraftScope, AppModelServices&, AnalysisController&) override { }
};

class IdlePrepareController : public PrepareController {
public:
    using PrepareController::PrepareController;

    [[nodiscard]] bool busy() const override { return false; }
    [[nodiscard]] std::optional<std::string> status() const override { return {}; }
    [[nodiscard]] bool failed() const override { return false; }
    [[nodiscard]] bool stale() const override { return false; }
    [[nodiscard]] std::optional<std::string> attemptedOpportunityID() const override { return {}; }
    void cancel() override { }
    QCoro::Task<> start(AppModelServices&) override { co_return; }
};

class IdleWindowIconController : public WindowIconController {
public:
    using WindowIconController::WindowIconController;

    void apply(std::string_view) override { }
    [[nodiscard]] std::optional<std::string> issue() const override { return {}; }
    [[nodiscard]] QIcon preview(std::string_view) override { return {}; }
};

// The application's controllers where the test gave their environment, the stand-ins above
// where it did not.
class IdleControllerFactory : public ProductionControllerFactory {
public:
    std::unique_ptr<AnalysisController> makeAnalysis() override
    {
        // The production controller is used when the test set up its environment through this
        // member.
        if (analysis)
            return ProductionControllerFactory::makeAnalysis();
        return std::make_unique<IdleAnalysisController>();
    }
    std::unique_ptr<LiveCallController> makeLiveCall() override
    {
        if (liveCall)
            return ProductionControllerFactory::makeLiveCall();
        return std::make_unique<IdleLiveCallController>();
    }
    std::unique_ptr<DiagnosticsController> makeDiagnostics() override
    {
        if (diagnostics)
            return ProductionControllerFactory::makeDiagnostics();
        return std::make_unique<IdleDiagnosticsController>();
    }
    std::unique_ptr<EvaluationController> makeEvaluation() override
    {
        if (evaluation)
            return ProductionControllerFactory::makeEvaluation();
        return std::make_unique<IdleEvaluationController>();
    }
    std::unique_ptr<DraftController> makeDrafts() override
    {
        // Drafts depend on the analysis member, not on one of their own.
        if (analysis)
            return ProductionControllerFactory::makeDrafts();
        return std::make_unique<IdleDraftController>();
    }
    std::unique_ptr<PrepareController> makePrepare() override
    {
        // Preparation is keyed on the analysis member too.
        if (analysis)
            return ProductionControllerFactory::makePrepare();
        return std::make_unique<IdlePrepareController>();
    }
    std::unique_ptr<WindowIconController> makeWindowIcon() override
    {
        return std::make_unique<IdleWindowIconController>();
    }
};

} // namespace norvail
