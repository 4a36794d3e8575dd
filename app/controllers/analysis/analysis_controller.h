#pragma once

#include "app/controllers/analysis/analysis_spending.h"
#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/clock/clock.h"
#include "core/clock/continuous_clock.h"
#include "core/concurrency/executor.h"
#include "core/grounding/analysis_window.h"
#include "core/provider/usage_ledger.h"

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {

class ProviderKeyStore;
class SettingsStore;
class UsageLedgerStore;

// What the analysis controller runs on; everything must outlive it.
struct AnalysisEnvironment {
    // "usagePolicy" and "coachingMode"; main thread only.
    SettingsStore* settings = nullptr;
    // Called only on `secretsExecutor`.
    ProviderKeyStore* keys = nullptr;
    Executor* secretsExecutor = nullptr;
    // Reads and writes "usage.json", one job at a time, in order.
    Executor* ledgerExecutor = nullptr;
    Scheduler* scheduler = nullptr;
    const WallClock* wallClock = nullptr;
    const ContinuousClock* continuousClock = nullptr;
    const CaptureClock* captureClock = nullptr;
    IdentifierSource* ids = nullptr;
    ProviderTransport* transport = nullptr;
    ProviderSessions sessions;
};

// The one object through which the application talks to the AI provider: it decides when
// finalized call text goes out (coaching updates, deep passes, call plans, quick picks, the
// final recap), sends each request under the confirmed rates and limits with its cost reserved
// and settled in the usage ledger, and hands the answer to the engine through the model.
//
// Main thread only. The model is held weakly and checked after every suspension; every flow
// copies its lane's ticket when it starts and ends silently once the ticket was replaced.
class CloudAnalysisController final : public AnalysisController {
    Q_OBJECT
public:
    static constexpr std::string_view readyText = "Local coaching ready";
    static constexpr std::string_view ledgerUnreadableText
        = "Usage ledger could not be read. Cloud requests are blocked to preserve spending "
          "limits.";
    static constexpr std::string_view policyNotSavedText = "Could not save budget settings.";
    static constexpr std::string_view authorizedText = "Cloud scope authorized for this session";
    static constexpr std::string_view stoppedText = "Cloud processing stopped";
    static constexpr std::string_view ratesText
        = "Confirm and save pricing for this provider and exact model before cloud analysis.";
    static constexpr std::string_view deadlineText
        = "Finalization deadline reached. Saved sources can be reanalyzed later.";

    explicit CloudAnalysisController(AnalysisEnvironment environment, QObject* parent = nullptr);
    ~CloudAnalysisController() override;

    QCoro::Task<> load(std::filesystem::path root) override;
    [[nodiscard]] UsagePolicy policy() const override { return m_spending.policy(); }
    void setPolicy(UsagePolicy policy) override;
    void savePolicy() override;
    [[nodiscard]] CoachingMode coachingMode() const override { return m_coachingMode; }
    void setCoachingMode(CoachingMode mode) override;
    [[nodiscard]] std::string consultantProfile() const override { return m_consultantProfile; }
    void setConsultantProfile(std::string text) override;
    [[nodiscard]] std::optional<double> lastRequestSeconds() const override
    {
        return m_lastRequestSeconds;
    }
    [[nodiscard]] bool busy() const override { return m_busy; }
    [[nodiscard]] bool pickBusy() const override { return m_pickBusy; }
    [[nodiscard]] bool coaching() const override;
    [[nodiscard]] bool caughtUp(const OpportunityState& state) const override;
    void noteShown(const std::string& question) override;
    void authorize(AppModelServices& model, std::set<std::string> ids, std::string sessionID,
        std::optional<CoachingMode> mode) override;
    void run(Pass pass) override;
    void runPick(PickOccasion occasion) override;
    void retry(Pass pass) override;
    QCoro::Task<> finalize(double timeoutSeconds) override;
    void cancel() override;

    [[nodiscard]] std::string status() const override { return m_status; }
    [[nodiscard]] bool enabled() const override { return m_enabled; }
    [[nodiscard]] bool analysisBlocked() const override { return m_analysisBlocked; }
    [[nodiscard]] bool pickBlocked() const override { return m_pickBlocked; }
    [[nodiscard]] bool blocked() const override { return m_analysisBlocked || m_pickBlocked; }
    void setBlocked(bool blocked) override;
    [[nodiscard]] CoachingMode laneMode() const override { return m_laneMode; }
    [[nodiscard]] bool twoModel() const override
    {
        return m_laneMode == CoachingMode::fastAndThinker;
    }
    [[nodiscard]] std::optional<double> lastPickSeconds() const override
    {
        return m_lastPickSeconds;
    }
    [[nodiscard]] const UsageLedger& ledger() const override { return m_spending.ledger(); }
    [[nodiscard]] bool usageStorageAvailable() const override
    {
        return m_spending.usageStorageAvailable();
    }
    [[nodiscard]] std::string today() const override;
    [[nodiscard]] double dailyCost() const override;
    [[nodiscard]] double sessionCost() const override;
    void enqueue(const std::string& sourceID) override;
    void schedule() override;
    [[nodiscard]] double unplannedSpeech(const OpportunityState& state) const override;
    void testProvider(AppModelServices& model) override;
    QCoro::Task<std::string> transmit(ReasoningInput input, std::string key, AIProvider provider,
        std::string model, std::string workspaceID, UsagePolicy pricing, std::string chargeID,
        std::string sessionID, ErrorDetail detail, CancelToken cancel) override;

    // Read-only views for the screens and tests.
    [[nodiscard]] const std::vector<std::string>& shown() const noexcept { return m_shown; }
    [[nodiscard]] const std::set<std::string>& allowedIDs() const noexcept override
    {
        return m_allowedIDs;
    }
    [[nodiscard]] const std::string& sessionID() const noexcept { return m_sessionID; }
    [[nodiscard]] std::optional<std::string> deferredPickKey() const { return m_deferredPickKey; }
    [[nodiscard]] std::optional<std::string> pickFailure() const { return m_pickFailure; }
    [[nodiscard]] std::optional<ReasoningProfile> activeProfile() const { return m_activeProfile; }
    [[nodiscard]] int analyzedSinceDeep() const noexcept { return m_analyzedSinceDeep; }
    [[nodiscard]] bool thinkerQueued() const noexcept { return m_thinkerQueued; }
    [[nodiscard]] bool rebuildWanted() const noexcept { return m_rebuildWanted; }
    [[nodiscard]] bool planRefreshFailed() const noexcept { return m_planRefreshFailed; }
    [[nodiscard]] std::optional<std::string> lastPlanKey() const { return m_lastPlanKey; }
    [[nodiscard]] bool storageFailed() const noexcept { return m_spending.storageFailed(); }

private:
    using Exchange = AnalysisSpending::Exchange;
    struct RequestSnapshot;
    struct RunSnapshot;
    struct PickSnapshot;

    // Assigns and notifies only on a change.
    template <typename T> void set(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT changed();
    }
    void setStatus(std::string text);
    // Whether a status line reports a failure, which a blocked pick lane's own failure precedes.
    enum class StatusKind { progress, failure };
    void setAnalysisStatus(std::string text, StatusKind kind);
    [[nodiscard]] AppModelServices* model() const;
    [[nodiscard]] Date now() const;

    void cancelPickLane();
    // Stops the debounce, deep and lull timers and the pick lane, and drops a queued or wanted
    // thinker request.
    void stopLanes();
    void enqueueLanes(bool restartPick);
    void abandonDeep();
    void scheduleDeep();
    void pickAfterPlan();
    // How the thinker lane is asked for a plan: only if it is idle, queued behind the request in
    // flight, or to rebuild the plan when newer speech arrived since the last one.
    enum class ThinkerRequest { whenIdle, queueWhenBusy, rebuildPlan };
    void requestThinker(ThinkerRequest request);
    void schedulePick();
    void armLull();
    void lullFired();
    void deepFired(std::uint64_t ticket);
    [[nodiscard]] std::optional<AnalysisWindow> recentWindow(
        const std::vector<Source>& sources) const;
    [[nodiscard]] std::uint64_t newTicket() noexcept { return ++m_tickets; }
    void clearMainTask();

    // The open opportunity's state when a request of the authorized session may go out in it: a
    // cloud opportunity other than the demo, of the authorized generation. Nothing otherwise.
    [[nodiscard]] std::shared_ptr<const OpportunityState> authorizedState(
        const AppModelServices* services) const;
    // Whether `provider`'s `modelID` has confirmed rates; if not, sets `blocked` and says so.
    bool ratesConfirmed(AIProvider provider, const std::string& modelID, bool& blocked);
    // What a request of this controller is booked under, with a fresh charge in the current
    // session.
    [[nodiscard]] ProviderCall providerCall(
        AIProvider provider, std::string modelID, const AppModelServices& services) const;
    // The saved key of `provider` for a request of the lane whose ticket is `lane`. Nothing when
    // the lane took another ticket than `ticket` meanwhile, or when no key is saved: then
    // `missing` runs first, to free the lane and say so.
    QCoro::Task<std::optional<std::string>> laneKey(AIProvider provider, const std::uint64_t& lane,
        std::uint64_t ticket, std::function<void()> missing);
    QCoro::Task<> coachingTask(RunSnapshot snapshot);
    QCoro::Task<> pickTask(PickSnapshot snapshot);
    QCoro::Task<> testTask(
        std::uint64_t ticket, CancelToken cancel, ReasoningInput input, ProviderCall call);
    void followUp(ReasoningProfile profile, bool recap, bool newPlan);

    AnalysisEnvironment m_env;
    // The policy, the ledger and the sending of every request.
    AnalysisSpending m_spending;

    bool m_busy = false;
    std::string m_status { readyText };
    std::optional<double> m_lastRequestSeconds;
    bool m_enabled = false;
    bool m_analysisBlocked = false;
    bool m_pickBlocked = false;
    CoachingMode m_coachingMode = CoachingMode::single;
    CoachingMode m_laneMode = CoachingMode::single;
    bool m_pickBusy = false;
    std::optional<double> m_lastPickSeconds;
    double m_thinkerSpeechSeconds = 20;
    std::chrono::milliseconds m_lullDelay { 3000 };
    std::uint64_t m_pickToken = 0;
    std::optional<CancelToken> m_pickTask;
    TimerHandle m_pickDebounce;
    std::optional<std::string> m_deferredPickKey;
    TimerHandle m_lullTimer;
    bool m_thinkerQueued = false;
    bool m_rebuildWanted = false;
    std::optional<std::string> m_lastPlanKey;
    bool m_planRefreshFailed = false;
    std::optional<std::string> m_pickFailure;
    bool m_pickAgain = false;
    std::set<std::string> m_allowedIDs;
    std::string m_consultantProfile;
    std::uint64_t m_token = 0;
    std::optional<CancelToken> m_task;
    TimerHandle m_debounce;
    TimerHandle m_deepTimer;
    int m_analyzedSinceDeep = 0;
    std::optional<ReasoningProfile> m_activeProfile;
    std::chrono::milliseconds m_deepDelay { 6000 };
    std::vector<std::string> m_shown;
    std::string m_sessionID;
    std::string m_generation;
    AppModelServices* m_model = nullptr;
    QPointer<QObject> m_modelObject;

    std::uint64_t m_tickets = 0;
};

} // namespace norvail
