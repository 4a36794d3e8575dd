#pragma once

#include "app/controllers/live_call/capture_port.h"
#include "core/capture/capture_authority.h"
#include "core/capture/capture_types.h"
#include "core/concurrency/executor.h"
#include "core/evaluation/evaluation_report.h"
#include "core/presentation/draft_request.h"
#include "core/provider/ai_provider.h"
#include "core/provider/coaching_mode.h"
#include "core/provider/reasoning_input.h"
#include "core/provider/usage_ledger.h"
#include "core/provider/usage_policy.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/record/timing_sample.h"

#include <QIcon>
#include <QObject>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the application model holds of each controller. The model creates one of each through a
// factory and keeps it for the life of the process; each controller sees the model only through
// `AppModelServices`, passed to its operations. `changed` is emitted after any observable member
// took a different value.
namespace norvail {

class AppModelServices;
struct CaptureDiagnosticsSnapshot; // core/capture/capture_authority.h

// Where a provider request goes and what it is booked under: the provider and its exact model,
// the workspace, the rates its cost is reserved at, and its charge and session in the usage
// ledger.
struct ProviderCall {
    AIProvider provider;
    std::string model;
    std::string workspaceID;
    UsagePolicy pricing;
    std::string chargeID;
    std::string sessionID;
};

class AnalysisController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads the usage ledger in `root`, the usage policy and the coaching mode; never throws.
    virtual QCoro::Task<> load(std::filesystem::path root) = 0;
    [[nodiscard]] virtual UsagePolicy policy() const = 0;
    virtual void setPolicy(UsagePolicy policy) = 0;
    virtual void savePolicy() = 0;
    [[nodiscard]] virtual CoachingMode coachingMode() const = 0;
    virtual void setCoachingMode(CoachingMode mode) = 0;
    [[nodiscard]] virtual std::string consultantProfile() const = 0;
    virtual void setConsultantProfile(std::string text) = 0;
    [[nodiscard]] virtual std::optional<double> lastRequestSeconds() const = 0;
    [[nodiscard]] virtual bool busy() const = 0;
    [[nodiscard]] virtual bool pickBusy() const = 0;
    // Cloud coaching is live for the cue selector.
    [[nodiscard]] virtual bool coaching() const = 0;
    // No unanalysed finalized text inside the authorized scope is left in `state`.
    [[nodiscard]] virtual bool caughtUp(const OpportunityState& state) const = 0;
    virtual void noteShown(const std::string& question) = 0;
    virtual void authorize(AppModelServices& model, std::set<std::string> ids,
        std::string sessionID, std::optional<CoachingMode> mode)
        = 0;
    // What one coaching request covers: the newest unsent text (an update), the whole call once
    // it is over (a recap), or, when no text is waiting, the recent text again (a deep pass).
    enum class Pass { update, recap, deep };
    // Why a quick pick is asked for: on its own, or because a new call plan just arrived.
    enum class PickOccasion { onItsOwn, afterPlan };
    virtual void run(Pass pass) = 0;
    virtual void runPick(PickOccasion occasion) = 0;
    // Clears the blocks and runs `pass` again.
    virtual void retry(Pass pass) = 0;
    virtual QCoro::Task<> finalize(double timeoutSeconds) = 0;
    virtual void cancel() = 0;
    // Every source id the current authorization lets a request carry.
    [[nodiscard]] virtual const std::set<std::string>& allowedIDs() const = 0;

    // The status line of cloud coaching.
    [[nodiscard]] virtual std::string status() const = 0;
    // Cloud coaching is authorized for the current call or note session.
    [[nodiscard]] virtual bool enabled() const = 0;
    [[nodiscard]] virtual bool analysisBlocked() const = 0;
    [[nodiscard]] virtual bool pickBlocked() const = 0;
    // Either lane is blocked. Writing false lifts both blocks; writing true blocks the main lane.
    [[nodiscard]] virtual bool blocked() const = 0;
    virtual void setBlocked(bool blocked) = 0;
    // The mode of the authorized session.
    [[nodiscard]] virtual CoachingMode laneMode() const = 0;
    [[nodiscard]] virtual bool twoModel() const = 0;
    [[nodiscard]] virtual std::optional<double> lastPickSeconds() const = 0;
    [[nodiscard]] virtual const UsageLedger& ledger() const = 0;
    // The usage file was located and read; requests that book spending need it.
    [[nodiscard]] virtual bool usageStorageAvailable() const = 0;
    // The local day key of charges ("yyyy-MM-dd").
    [[nodiscard]] virtual std::string today() const = 0;
    [[nodiscard]] virtual double dailyCost() const = 0;
    [[nodiscard]] virtual double sessionCost() const = 0;
    // A finalized line the authorized session may analyse.
    virtual void enqueue(const std::string& sourceID) = 0;
    virtual void schedule() = 0;
    // Seconds of captured, allowed speech in `state` that no applied analysis covers yet.
    [[nodiscard]] virtual double unplannedSpeech(const OpportunityState& state) const = 0;
    // One request over fixed fictional text that checks provider, model, key and rates.
    virtual void testProvider(AppModelServices& model) = 0;

    // Sends one prepared request with the spending discipline of every cloud request: reserved
    // and saved before anything leaves the machine, settled from the reported usage (also for an
    // error answer) and saved again. Returns the body of a status-200 answer; throws the error of
    // the step that failed, `ProviderHTTPError` for any other status, `Cancelled` once `cancel`
    // was cancelled. Changes only the ledger. The provider's own words about a refused request
    // are part of the error only when `detail` is `revealed`.
    enum class ErrorDetail { withheld, revealed };
    virtual QCoro::Task<std::string> transmit(ReasoningInput input, std::string key,
        AIProvider provider, std::string model, std::string workspaceID, UsagePolicy pricing,
        std::string chargeID, std::string sessionID, ErrorDetail detail, CancelToken cancel)
        = 0;

    // The one sentence shown to the consultant for an error of a cloud request.
    [[nodiscard]] static std::string safeFailure(const std::exception_ptr& error);

Q_SIGNALS:
    void changed();
};

class LiveCallController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The texts every live call controller shows alike.
    static constexpr std::string_view idleStatusText
        = "Choose your sources, then start explicitly.";
    static constexpr std::string_view preparingStatusText = "Preparing capture and local speech…";
    static constexpr std::string_view captureStoppedPrefix = "Capture stopped: ";
    // The meeting side's process name before one is chosen.
    static constexpr std::string_view allSystemAudioName = "All system audio";

    // The capture settings of the next or current call; the screens edit them.
    [[nodiscard]] virtual const CaptureConfiguration& configuration() const = 0;
    virtual void setConfiguration(CaptureConfiguration configuration) = 0;
    [[nodiscard]] virtual bool cloudEnabled() const = 0;
    virtual void setCloudEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool includeExistingNotes() const = 0;
    virtual void setIncludeExistingNotes(bool include) = 0;
    [[nodiscard]] virtual bool labelSpeakers() const = 0;
    virtual void setLabelSpeakers(bool label) = 0;
    [[nodiscard]] virtual bool noticeConfirmed() const = 0;
    virtual void setNoticeConfirmed(bool confirmed) = 0;
    // Display name of the chosen meeting source; it names the source in the call session.
    [[nodiscard]] virtual std::string selectedProcessName() const = 0;
    virtual void setSelectedProcessName(std::string name) = 0;

    // Microphone lines of this call saved or marked as probable echo.
    [[nodiscard]] virtual std::int64_t echoLines() const = 0;
    [[nodiscard]] virtual std::string status() const = 0;
    [[nodiscard]] virtual bool engaged() const = 0;
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual bool paused() const = 0;
    [[nodiscard]] virtual bool preparing() const = 0;
    [[nodiscard]] virtual bool startupPending() const = 0;
    [[nodiscard]] virtual bool ending() const = 0;
    [[nodiscard]] virtual bool pausePending() const = 0;
    // Levels 0 to 1; they notify through `levelsChanged` only.
    [[nodiscard]] virtual double microphoneLevel() const = 0;
    [[nodiscard]] virtual double meetingLevel() const = 0;
    // The provisional text being spoken; notifies through `partialChanged` only.
    [[nodiscard]] virtual std::string partial() const = 0;
    [[nodiscard]] virtual std::optional<std::string> activeSessionID() const = 0;

    [[nodiscard]] virtual bool canSelectMicrophone() const = 0;
    // The chosen input device; none is the system default.
    [[nodiscard]] virtual std::optional<std::string> microphoneSelection() const = 0;
    virtual void selectMicrophone(std::optional<std::string> uid) = 0;

    virtual QCoro::Task<> start(AppModelServices& model) = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> resume() = 0;
    virtual QCoro::Task<> end(RunEnding ending) = 0;

    // Setting the chosen input device calls `selectMicrophone`.
    virtual void setMicrophoneSelection(std::optional<std::string> uid) = 0;

Q_SIGNALS:
    void changed();
    void levelsChanged();
    void partialChanged();
};

class DiagnosticsController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void reset() = 0;
    // One timing sample in seconds; a negative or non-finite one is dropped.
    virtual void record(std::string_view name, double seconds) = 0;
    // The cue became visible; `quickPick` tells which timing it closes.
    virtual void display(const Cue& cue, bool quickPick) = 0;

    // Used by the live call controller.
    // The timing samples of the current call, oldest first.
    [[nodiscard]] virtual std::vector<TimingSample> samples() const = 0;
    // Keeps the capture snapshot of a call and writes its report; nothing without a snapshot.
    virtual void capture(const CaptureDiagnosticsSnapshot* snapshot, const std::string& sessionID)
        = 0;
    // The counters of the last capture run, once one ran.
    [[nodiscard]] virtual std::optional<CaptureDiagnosticsSnapshot> captureSnapshot() const = 0;
    // The last capture report file written.
    [[nodiscard]] virtual std::optional<std::filesystem::path> captureReport() const = 0;

Q_SIGNALS:
    void changed();
};

class EvaluationController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr std::string_view initialStatus
        = "No fictional evaluation has run in this session.";

    // A run is going: from its start until its report was written or refused.
    [[nodiscard]] virtual bool running() const = 0;
    // The one status line of evaluation runs.
    [[nodiscard]] virtual std::string status() const = 0;
    // The report file of the last finished run; nothing while a run is going.
    [[nodiscard]] virtual std::optional<std::filesystem::path> lastReport() const = 0;
    // Asks for a folder of scenarios and starts a run over it; nothing while a run is going.
    virtual void chooseAndRun(AppModelServices& model, EvaluationVariant variant) = 0;
    // Asks the run to stop; its report is still written.
    virtual void cancel() = 0;

Q_SIGNALS:
    void changed();
};

class DraftController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool busy() const = 0;
    // Progress, result, refusal or failure of the last attempt.
    [[nodiscard]] virtual std::optional<std::string> status() const = 0;
    // The last attempt failed, was refused or was stopped.
    [[nodiscard]] virtual bool failed() const = 0;
    // The call of the last attempt.
    [[nodiscard]] virtual std::optional<std::string> attemptedSessionID() const = 0;
    // The scope of the last attempt, which `retry` sends again unchanged.
    [[nodiscard]] virtual std::optional<DraftScope> lastScope() const = 0;
    // How many items the draft the last attempt stored left out, when that draft had items to
    // review; nothing after any other outcome or while a request is in flight. The page counts
    // what is still to review from the record itself.
    [[nodiscard]] virtual std::optional<std::int64_t> readyLeftOut() const { return std::nullopt; }
    virtual void cancel() = 0;
    [[nodiscard]] virtual DraftOffer offer(const OpportunityState& state, bool idle) const = 0;
    // The scope for drafting the call `sessionID` by hand with the model's current provider,
    // model, workspace id and expertise profile.
    [[nodiscard]] virtual DraftScope manualScope(const AppModelServices& model,
        const AnalysisController& ai, const std::string& sessionID) const = 0;
    // The scope of the automatic draft at the end of a call, or none.
    [[nodiscard]] virtual std::optional<DraftScope> scope(AppModelServices& model,
        AnalysisController& ai, std::optional<std::string> sessionID) const = 0;
    // One record-draft request for `scope`: checks, then starts the request and returns at once;
    // refusals and progress go to the controller's status.
    virtual void start(DraftScope scope, AppModelServices& model, AnalysisController& ai) = 0;
    // Starts the last scope again; nothing without one.
    virtual void retry(AppModelServices& model, AnalysisController& ai) = 0;

Q_SIGNALS:
    void changed();
};

class PrepareController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A request is in flight.
    [[nodiscard]] virtual bool busy() const = 0;
    // Progress, result, refusal or failure of the last attempt.
    [[nodiscard]] virtual std::optional<std::string> status() const = 0;
    // The last attempt was refused, failed or was stopped.
    [[nodiscard]] virtual bool failed() const = 0;
    // The last answer arrived after its brief, notes, name or profile had changed.
    [[nodiscard]] virtual bool stale() const = 0;
    // The opportunity of the last attempt.
    [[nodiscard]] virtual std::optional<std::string> attemptedOpportunityID() const = 0;
    virtual void cancel() = 0;
    virtual QCoro::Task<> start(AppModelServices& model) = 0;

Q_SIGNALS:
    void changed();
};

// Applies the window-icon choice (raw value "system", "light" or "dark").
class WindowIconController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void apply(std::string_view choice) = 0;
    // Why the icon could not be applied, or nothing.
    [[nodiscard]] virtual std::optional<std::string> issue() const = 0;
    // The prepared icon of one artwork ("light" or "dark"); a null icon when it is unusable.
    [[nodiscard]] virtual QIcon preview(std::string_view artwork) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace norvail
