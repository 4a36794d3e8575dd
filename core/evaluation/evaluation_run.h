#pragma once

#include "core/clock/clock.h"
#include "core/engine/opportunity_engine.h"
#include "core/evaluation/evaluation_failure.h"
#include "core/evaluation/evaluation_report.h"
#include "core/evaluation/evaluation_scenario.h"
#include "core/evaluation/evaluation_session.h"
#include "core/provider/ai_provider.h"
#include "core/provider/reasoning_input.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// One evaluation run as a step machine: it replays each scenario's turns through its own
// `EvaluationSession`, says which request is due next, takes the answer or the failure of each
// request, and closes with the report. It sends nothing itself, so its driver (the application's
// run task, a benchmark, a test) owns the transport, the usage ledger and the clock:
//
//     while (auto request = run.next(now())) {           // or a step that only added a turn
//         show(request->progress);
//         try { run.answered(transmit(request->input), seconds, now()); }
//         catch (...) { run.failed(mappedFailure, now()); }
//     }
//     save(run.report(stamp, build, folderName, spent)); show(run.finalStatus());
//
// Requests are strictly sequential: after a request step, `answered` or `failed` must come
// before the next `next`. `now` is the driver's continuous clock in seconds (it keeps counting
// through sleep); only differences of it are used.
class EvaluationRun {
public:
    struct Configuration {
        AIProvider provider = AIProvider::gemini;
        std::string model;
        EvaluationVariant variant = EvaluationVariant::live;
        // Quick picks and call plans instead of live requests; only with `live`.
        bool twoModel = false;
    };

    // One request to send.
    struct Request {
        ReasoningInput input;
        ReasoningProfile profile;
        // "single", "deep", "pick", "pick-after-plan" or "thinker".
        std::string lane;
        std::string scenario;
        std::string turn;
        // "Evaluating {scenario} · {n} requests so far…", n counting this request.
        std::string progress;
    };

    // What `next` did: a request is due, one turn was added and nothing is due yet (call `next`
    // again; the driver may yield first), or the run has ended.
    struct Step {
        enum class Kind { request, turnAdded, finished };
        Kind kind = Kind::finished;
        std::optional<Request> request;

        [[nodiscard]] bool finished() const noexcept { return kind == Kind::finished; }
        [[nodiscard]] explicit operator bool() const noexcept { return !finished(); }
        [[nodiscard]] const Request* operator->() const noexcept { return &*request; }
    };

    static constexpr std::string_view cancelledReason = "Cancelled.";
    static constexpr std::string_view scenarioStartReason = "A scenario could not start.";
    static constexpr std::string_view turnRejectedReason = "A scenario turn was rejected.";
    static constexpr std::string_view threeFailuresReason
        = "Three responses in a row failed; stopped to avoid further spending.";
    static constexpr std::string_view budgetReason = "The app budget or request limit was reached.";
    static constexpr std::string_view rejectedReason = "The provider rejected a request.";
    static constexpr std::string_view connectionReason = "The provider connection failed.";
    // Failures in a row that stop a run.
    static constexpr int maxFailuresInRow = 3;

    // The environment's clocks and identifiers serve every session and decoder of the run; the
    // caller keeps them alive while the run is used. `scenarios` must not be empty.
    EvaluationRun(Configuration configuration, std::vector<EvaluationScenario> scenarios,
        EngineEnvironment environment);

    // Adds turns until a request is due, at most one turn per call. A session that cannot
    // start or a refused turn ends the run with its reason.
    [[nodiscard]] Step next(double now);

    // The due request's 200 answer `body` after `seconds` of sending: reads its usage and text,
    // decodes it, applies it to the session, fills the record and captures the visible cue. A
    // decoding or engine failure is handled as `failed` would, keeping seconds, tokens and text.
    void answered(std::string_view body, double seconds, double now);

    // The due request failed before an answer arrived: records its category and stops the run
    // when the failure calls for it.
    void failed(const EvaluationFailure& failure, double now);

    // The driver's task was cancelled or its model is gone. The run ends with "Cancelled." at
    // its next request, which is never sent and leaves no record; a request in flight that then
    // fails is recorded as "cancelled".
    void cancel();

    [[nodiscard]] bool finished() const noexcept { return m_finished; }
    [[nodiscard]] const std::optional<std::string>& stopReason() const noexcept
    {
        return m_stopReason;
    }
    [[nodiscard]] const std::vector<EvaluationRequestRecord>& records() const noexcept
    {
        return m_records;
    }
    [[nodiscard]] const std::vector<EvaluationPauseRecord>& pauses() const noexcept
    {
        return m_pauses;
    }
    [[nodiscard]] int failuresInRow() const noexcept { return m_failuresInRow; }
    // The current scenario's session, while one runs.
    [[nodiscard]] const EvaluationSession* session() const noexcept
    {
        return m_session ? &*m_session : nullptr;
    }

    // The report of the run so far; `spentThisRun` is the usage ledger's total for the run's
    // session now minus at its start.
    [[nodiscard]] EvaluationReport report(std::string createdAt, std::string appBuild,
        std::string scenarioSet, double spentThisRun) const;
    // "Evaluation finished." or the stop reason, the counts and the percentiles, ". Report
    // saved.".
    [[nodiscard]] std::string finalStatus() const;

private:
    enum class Phase { startScenario, addTurn, queue, pick, plan, pickAfterPlan, deep, endTurn };
    // Which step issued the request in flight; it decides how the answer is read.
    enum class Issuer { queued, pick, plan, deep };

    struct InFlight {
        ReasoningInput input;
        Issuer issuer;
        EvaluationRequestRecord record;
    };

    [[nodiscard]] const EvaluationScenario& scenario() const { return m_scenarios[m_scenario]; }
    [[nodiscard]] const EvaluationScenario::Turn& turn() const { return scenario().turns[m_turn]; }
    [[nodiscard]] bool lastTurn() const { return m_turn + 1 == scenario().turns.size(); }

    [[nodiscard]] Step issue(ReasoningInput input, Issuer issuer, std::string lane);
    void stop(std::string_view reason);
    void addTurn(double now);
    void handleFailure(InFlight& flight, const EvaluationFailure& failure, double now);
    void captureCue(EvaluationRequestRecord& record, Issuer issuer, double now);
    void finishRequest(InFlight& flight, double now);
    [[nodiscard]] EvaluationRunOutcome outcome() const;

    Configuration m_configuration;
    std::vector<EvaluationScenario> m_scenarios;
    EngineEnvironment m_environment;

    std::vector<EvaluationRequestRecord> m_records;
    std::vector<EvaluationPauseRecord> m_pauses;
    int m_failuresInRow = 0;
    std::optional<std::string> m_stopReason;
    bool m_finished = false;

    Phase m_phase = Phase::startScenario;
    std::size_t m_scenario = 0;
    std::size_t m_turn = 0;
    std::optional<EvaluationSession> m_session;
    std::int64_t m_turnsSincePlan = 0;
    // Single-model profiles still due after the current turn.
    std::vector<ReasoningProfile> m_queue;
    // Two-model: the current turn's pause and its start, the pick's staleness verdict and
    // whether a plan was applied.
    EvaluationPauseRecord m_pause;
    double m_pauseStart = 0;
    bool m_stale = false;
    bool m_replanned = false;
    std::optional<InFlight> m_inFlight;
    // The driver's task was cancelled: the next request is not sent.
    bool m_cancelled = false;
};

} // namespace norvail
