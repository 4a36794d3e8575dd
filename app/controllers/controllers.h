#pragma once

#include "core/capture/capture_types.h"
#include "core/provider/usage_policy.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <string>
#include <string_view>

// What the application model holds of each controller. The model creates one of each through a
// factory and keeps it for the life of the process; each controller sees the model only through
// `AppModelServices`, passed to its operations. `changed` is emitted after any observable member
// took a different value.
namespace norvail {

class AppModelServices;

// How cloud coaching is split between models. Raw values "single" and "fastAndThinker".
enum class CoachingMode { single, fastAndThinker };
[[nodiscard]] std::string_view rawValue(CoachingMode mode) noexcept;
// "fastAndThinker" gives the two-model mode, any other text the single one.
[[nodiscard]] CoachingMode coachingModeFromStored(std::string_view raw) noexcept;

class AnalysisController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads the usage ledger in `root`, the usage policy and the coaching mode; never throws.
    virtual void load(const std::filesystem::path& root) = 0;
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
    virtual void run(bool recap, bool deep) = 0;
    virtual void runPick(bool afterPlan) = 0;
    virtual void retry(bool recap) = 0;
    virtual QCoro::Task<> finalize(double timeoutSeconds) = 0;
    virtual void cancel() = 0;

    // --- Read by the live call controls ---
    // Cloud coaching is authorised for the current call.
    [[nodiscard]] virtual bool enabled() const = 0;
    // A coaching lane stopped after a failure and waits for an explicit retry.
    [[nodiscard]] virtual bool blocked() const = 0;
    // The status line of cloud work.
    [[nodiscard]] virtual std::string status() const = 0;

Q_SIGNALS:
    void changed();
};

class LiveCallController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool engaged() const = 0;
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual bool paused() const = 0;
    [[nodiscard]] virtual bool preparing() const = 0;
    [[nodiscard]] virtual bool ending() const = 0;
    [[nodiscard]] virtual bool cloudEnabled() const = 0;
    [[nodiscard]] virtual std::optional<std::string> activeSessionID() const = 0;
    virtual QCoro::Task<> start(AppModelServices& model) = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> resume() = 0;
    virtual QCoro::Task<> end(bool finalize) = 0;

    // --- Read and written by the live call controls ---
    // The call's start is still being saved.
    [[nodiscard]] virtual bool startupPending() const = 0;
    // An off-record pause is still being carried out.
    [[nodiscard]] virtual bool pausePending() const = 0;
    [[nodiscard]] virtual bool noticeConfirmed() const = 0;
    virtual void setNoticeConfirmed(bool confirmed) = 0;
    virtual void setCloudEnabled(bool enabled) = 0;
    [[nodiscard]] virtual bool includeExistingNotes() const = 0;
    virtual void setIncludeExistingNotes(bool include) = 0;
    [[nodiscard]] virtual bool labelSpeakers() const = 0;
    virtual void setLabelSpeakers(bool label) = 0;
    [[nodiscard]] virtual CaptureConfiguration configuration() const = 0;
    virtual void setConfiguration(CaptureConfiguration configuration) = 0;
    // Microphone lines of this call saved as probable echo.
    [[nodiscard]] virtual std::int64_t echoLines() const = 0;
    // The call's status line.
    [[nodiscard]] virtual std::string status() const = 0;
    // The current provisional text; its changes are told by `partialChanged` alone.
    [[nodiscard]] virtual std::string partial() const = 0;
    // 0 to 1; their changes are told by `levelsChanged` alone.
    [[nodiscard]] virtual double microphoneLevel() const = 0;
    [[nodiscard]] virtual double meetingLevel() const = 0;
    // The display name of the chosen meeting source, "All system audio" at first.
    [[nodiscard]] virtual std::string selectedProcessName() const = 0;
    virtual void setSelectedProcessName(std::string name) = 0;
    // The chosen input device (the configuration's `microphoneDeviceUID`); none is the system
    // default. Setting it calls `selectMicrophone`.
    [[nodiscard]] virtual std::optional<std::string> microphoneSelection() const = 0;
    virtual void setMicrophoneSelection(std::optional<std::string> uid) = 0;
    [[nodiscard]] virtual bool canSelectMicrophone() const = 0;
    virtual void selectMicrophone(std::optional<std::string> uid) = 0;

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

Q_SIGNALS:
    void changed();
};

class EvaluationController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool running() const = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void changed();
};

// What a record draft may be offered for the newest call.
enum class DraftOffer { none, retry, manual };

class DraftController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool busy() const = 0;
    virtual void cancel() = 0;
    [[nodiscard]] virtual DraftOffer offer(const OpportunityState& state, bool idle) const = 0;

Q_SIGNALS:
    void changed();
};

class PrepareController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual bool busy() const = 0;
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

Q_SIGNALS:
    void changed();
};

} // namespace norvail
