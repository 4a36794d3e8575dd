#pragma once

#include "core/capture/capture_authority.h"
#include "core/provider/usage_ledger.h"
#include "core/provider/usage_policy.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/record/timing_sample.h"

#include <QObject>
#include <QString>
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
    // --- Read by the Settings page's spending limits ---
    [[nodiscard]] virtual UsageLedger ledger() const = 0;
    // Today's and the current call's spending in US dollars.
    [[nodiscard]] virtual double dailyCost() const = 0;
    [[nodiscard]] virtual double sessionCost() const = 0;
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
    // An off-record pause was asked for and is still being carried out.
    [[nodiscard]] virtual bool pausePending() const = 0;
    virtual QCoro::Task<> start(AppModelServices& model) = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> resume() = 0;
    virtual QCoro::Task<> end(bool finalize) = 0;

Q_SIGNALS:
    void changed();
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

    // --- Read by the Settings page's diagnostics card ---
    // The timings of the current or last call, oldest first.
    [[nodiscard]] virtual std::vector<TimingSample> samples() const = 0;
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
    // The image file of one artwork (raw value "light" or "dark") for the Settings previews;
    // empty when there is none.
    [[nodiscard]] virtual QString previewFile(std::string_view artwork) const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace norvail
