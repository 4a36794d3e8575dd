/*
 * Answers each controller interface from controllers.h with fixed values: nothing busy, engaged,
 * running or pending, no reports, samples, sessions or issues. Coroutine methods complete at once
 * without awaiting anything. Only IdleAnalysisController holds state, its policy, coaching mode
 * and profile, kept in memory without loading or saving. With these in place,
 * ScenarioEvaluationController::engaged is never blocked by the analysis or live-call side.
 */
#pragma once

#include "app/controllers/controllers.h"

#include <string>

// Stand-ins for the controllers whose work is not part of the application yet: never busy or
// engaged, always caught up, never coaching. They keep what they are given (policy, mode,
// profile) so that settings round-trip, and do nothing else.
namespace norvail {

// Setters store their value and getters return it; load and savePolicy touch no file.
class IdleAnalysisController final : public AnalysisController {
public:
    using AnalysisController::AnalysisController;

    void load(const std::filesystem::path&) override { }
    [[nodiscard]] UsagePolicy policy() const override { return m_policy; }
    void setPolicy(UsagePolicy policy) override { m_policy = policy; }
    void savePolicy() override { }
    // An empty UsageLedger, so usage is never recorded here.
    [[nodiscard]] UsageLedger ledger() const override { return {}; }
    [[nodiscard]] double dailyCost() const override { return 0; }
    [[nodiscard]] double sessionCost() const override { return 0; }
    [[nodiscard]] CoachingMode coachingMode() const override { return m_mode; }
    void setCoachingMode(CoachingMode mode) override { m_mode = mode; }
    [[nodiscard]] std::string consultantProfile() const override { return m_profile; }
    void setConsultantProfile(std::string text) override { m_profile = std::move(text); }
    [[nodiscard]] std::optional<double> lastRequestSeconds() const override { return {}; }
    // With busy and pickBusy always false, an evaluation is never refused because of analysis
    // work.
    [[nodiscard]] bool busy() const override { return false; }
    [[nodiscard]] bool pickBusy() const override { return false; }
    [[nodiscard]] bool coaching() const override { return false; }
    // Every opportunity state counts as caught up.
    [[nodiscard]] bool caughtUp(const OpportunityState&) const override { return true; }
    void noteShown(const std::string&) override { }
    // All arguments are discarded; nothing is authorized or recorded.
    void authorize(
        AppModelServices&, std::set<std::string>, std::string, std::optional<CoachingMode>) override
    {
    }
    void run(bool, bool) override { }
    void runPick(bool) override { }
    void retry(bool) override { }
    // Finishes immediately, ignoring the given value.
    QCoro::Task<> finalize(double) override { co_return; }
    void cancel() override { }

private:
    UsagePolicy m_policy;
    // Starts as single, so a live evaluation stays single-model until setCoachingMode picks
    // fastAndThinker.
    CoachingMode m_mode = CoachingMode::single;
    std::string m_profile;
};

class IdleLiveCallController final : public LiveCallController {
public:
    using LiveCallController::LiveCallController;

    // Never engaged, so no call blocks an evaluation.
    [[nodiscard]] bool engaged() const override { return false; }
    [[nodiscard]] bool running() const override { return false; }
    [[nodiscard]] bool paused() const override { return false; }
    [[nodiscard]] bool preparing() const override { return false; }
    [[nodiscard]] bool ending() const override { return false; }
    [[nodiscard]] bool cloudEnabled() const override { return false; }
    // No session is ever active.
    [[nodiscard]] std::optional<std::string> activeSessionID() const override { return {}; }
    [[nodiscard]] bool pausePending() const override { return false; }
    // Returns a finished task; no call starts.
    QCoro::Task<> start(AppModelServices&) override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> end(bool) override { co_return; }
};

class IdleDiagnosticsController final : public DiagnosticsController {
public:
    using DiagnosticsController::DiagnosticsController;

    void reset() override { }
    void record(std::string_view, double) override { }
    void display(const Cue&, bool) override { }
    [[nodiscard]] std::vector<TimingSample> samples() const override { return {}; }
    [[nodiscard]] std::optional<CaptureDiagnosticsSnapshot> captureSnapshot() const override
    {
        return {};
    }
    [[nodiscard]] std::optional<std::filesystem::path> captureReport() const override { return {}; }
};

// Overrides only running and cancel; everything else stays as EvaluationController has it.
class IdleEvaluationController final : public EvaluationController {
public:
    using EvaluationController::EvaluationController;

    [[nodiscard]] bool running() const override { return false; }
    void cancel() override { }
};

class IdleDraftController final : public DraftController {
public:
    using DraftController::DraftController;

    [[nodiscard]] bool busy() const override { return false; }
    void cancel() override { }
    // No draft is ever offered, whatever the state or flag.
    [[nodiscard]] DraftOffer offer(const OpportunityState&, bool) const override
    {
        return DraftOffer::none;
    }
};

class IdlePrepareController final : public PrepareController {
public:
    using PrepareController::PrepareController;

    [[nodiscard]] bool busy() const override { return false; }
    void cancel() override { }
    // Completes at once without preparing anything.
    QCoro::Task<> start(AppModelServices&) override { co_return; }
};

class IdleWindowIconController final : public WindowIconController {
public:
    using WindowIconController::WindowIconController;

    // The name is ignored; no icon changes.
    void apply(std::string_view) override { }
    // Never reports an issue.
    [[nodiscard]] std::optional<std::string> issue() const override { return {}; }
    // An empty QString for any name.
    [[nodiscard]] QString previewFile(std::string_view) const override { return {}; }
};

} // namespace norvail
