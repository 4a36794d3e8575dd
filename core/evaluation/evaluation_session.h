#pragma once

#include "core/engine/opportunity_engine.h"
#include "core/evaluation/evaluation_scenario.h"
#include "core/provider/reasoning_input.h"
#include "core/record/analysis_result.h"
#include "core/record/call_session.h"
#include "core/record/cue.h"
#include "core/record/quick_pick.h"
#include "core/record/record_draft.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// One scenario replayed as a call through a private, in-memory engine: no audio, no storage, no
// application model. Each turn becomes the speaker's activity, one finalized source on a
// scripted clock that advances 4 s per turn, then quiet. Inputs of the coaching requests are
// built from the engine's state, decoded results go back through the engine, and the cue
// selector says which cue would be on screen.
//
// A value: copies are independent. Every refusal is the engine's `EngineError`, unchanged; an
// operation that sends several commands stops at the first refused one.
class EvaluationSession {
public:
    // Seconds the scripted clock advances per turn, and how long each turn is heard.
    static constexpr double turnSeconds = 4;
    static constexpr double turnDuration = 3;

    // Builds the state and call session of `scenario` and sends `beginCall` (mode cloud when
    // `cloud`, else manual). The environment's wall clock dates the call and every source, its
    // identifier source makes the generation and every new id.
    EvaluationSession(EvaluationScenario scenario, bool cloud, EngineEnvironment environment);

    [[nodiscard]] const OpportunityEngine& engine() const noexcept { return m_engine; }
    [[nodiscard]] const OpportunityState& state() const noexcept { return m_engine.state(); }
    [[nodiscard]] const EvaluationScenario& scenario() const noexcept { return m_scenario; }
    [[nodiscard]] const CallSession& callSession() const noexcept { return m_session; }
    // Texts of the model cues that became visible, oldest first, consecutive repeats once.
    [[nodiscard]] const std::vector<std::string>& shown() const noexcept { return m_shown; }
    // The scripted capture clock: 0 at the start, 4 s more per added turn.
    [[nodiscard]] double clock() const noexcept { return m_clock; }

    // The expertise profile sent with full, plan and draft inputs; none at the start.
    std::optional<std::string> consultantProfile;

    // Ids of every source in the state, all revisions.
    [[nodiscard]] std::set<std::string> allowedIDs() const;
    // The current cue when it is displayed or pinned.
    [[nodiscard]] std::optional<Cue> visibleCue() const;

    // Sends `activity` (the turn's side), `captureSource` and `activity` quiet.
    void add(const EvaluationScenario::Turn& turn);

    // The input of the next request of `profile`, or nothing to send. `deep` walks the latest
    // non-echo sources from the newest, taking each that still fits 12,000 characters and
    // skipping those that do not; every other profile takes the next analysis window.
    [[nodiscard]] std::optional<ReasoningInput> pendingInput(ReasoningProfile profile) const;
    // The two-model inputs of the same state.
    [[nodiscard]] std::optional<ReasoningInput> pendingPlanInput(bool refresh) const;
    [[nodiscard]] std::optional<ReasoningInput> pendingPickInput() const;

    void apply(const AnalysisResult& result);
    void applyPick(const QuickPick& pick);

    // Offers the selector's next cue (never forced), records a model cue the engine took as
    // current in `shown`, and returns the visible cue.
    std::optional<Cue> refreshCue(bool cloudActive);

    // Closes the call at the wall clock's now with the scripted clock as its cutoff, then sends
    // `session`, `endCall` and `stop`.
    void end();

    // The post-call record-draft input, or nothing when no line fits.
    [[nodiscard]] std::optional<ReasoningInput> pendingDraftInput() const;
    [[nodiscard]] RecordDraft decodeCompletedDraft(
        std::string_view answer, const ReasoningInput& input) const;
    void applyDraft(const RecordDraft& draft);
    [[nodiscard]] AnalysisResult decodeCompleted(
        std::string_view answer, const ReasoningInput& input) const;

    // A request's contract as three texts; the schema is compact JSON with its keys sorted.
    // Appends a cue text to `shown` unless it repeats the last one, keeping the last twelve.
    static void noteShown(std::vector<std::string>& shown, const std::string& text);

    struct ContractTexts {
        std::string instructions;
        std::string context;
        std::string schema;
    };
    [[nodiscard]] static ContractTexts contract(const ReasoningInput& input);

private:
    [[nodiscard]] std::optional<ReasoningInput> deepInput() const;

    OpportunityEngine m_engine;
    std::vector<std::string> m_shown;
    EvaluationScenario m_scenario;
    CallSession m_session;
    double m_clock = 0;
};

} // namespace norvail
