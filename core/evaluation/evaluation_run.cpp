/*
 * Drives an evaluation as a resumable state machine: `next` walks phases from starting a scenario,
 * through adding each turn, to issuing that turn's requests. It returns whenever a request is due
 * or a second turn would be added, and `answered` or `failed` then completes the request held in
 * `m_inFlight`. In single-model mode each turn's profiles wait in `m_queue`. In two-model mode a
 * turn runs pick, plan, pick-after-plan, deep and endTurn in that order, with `m_stale` and
 * `m_replanned` carrying results between those steps. Each finished request becomes a record in
 * `m_records`, and non-deep requests first capture the visible cue.
 */
#include "core/evaluation/evaluation_run.h"

#include "core/coaching_request/provider_request.h"
#include "core/json/json_coding.h"
#include "core/provider/provider_answer.h"
#include "core/provider/provider_usage.h"
#include "core/review/call_plan_currency.h"
#include "core/review/quick_pick_currency.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace norvail {

namespace {

// "checkpoint · operation · text" for each proposal of a result.
std::vector<std::string> observationLines(const AnalysisResult& result)
{
    std::vector<std::string> lines;
    lines.reserve(result.proposals.size());
    for (const Proposal& proposal : result.proposals) {
        lines.push_back(fmt::format("{} · {} · {}", rawValue(proposal.claim.checkpoint),
            rawValue(proposal.operation), proposal.claim.text));
    }
    return lines;
}

// One line per recommendation, with its alternatives joined by "; ": alternatives {"A", "B"} give
// "Alternatives: A; B".
std::vector<std::string> recommendationLines(const AnalysisResult& result)
{
    std::vector<std::string> lines;
    for (const Recommendation& item : result.insights.recommendations) {
        lines.push_back(fmt::format("{} — {} | Review: {} | Value: {} | Validate: {} | "
                                    "Alternatives: {}",
            item.title, item.approach, item.humanReview, item.valueHypothesis, item.validation,
            fmt::join(item.alternatives, "; ")));
    }
    return lines;
}

std::vector<std::string> moveLines(const CallPlan& plan)
{
    std::vector<std::string> lines;
    for (const PlanMove& move : plan.moves) {
        lines.push_back(fmt::format("{} · {} · {} | When: {}", move.id, rawValue(move.checkpoint),
            move.text, move.useWhen));
    }
    return lines;
}

// Overwrites all four question fields. A question without refs still sets `questionQuotes` to an
// empty vector, so the report writes an empty array for it rather than leaving the key out.
void fillQuestion(EvaluationRequestRecord& record, const ModelQuestion& question)
{
    record.question = question.text;
    record.why = question.why;
    record.questionCheckpoint = std::string(rawValue(question.checkpoint));
    std::vector<std::string> quotes;
    for (const SourceRef& ref : question.refs)
        quotes.push_back(ref.quote);
    record.questionQuotes = std::move(quotes);
}

} // namespace

// Turning `twoModel` off here means every later check of it, including the one in the report
// outcome, sees the effective mode.
EvaluationRun::EvaluationRun(Configuration configuration, std::vector<EvaluationScenario> scenarios,
    EngineEnvironment environment)
    : m_configuration(std::move(configuration))
    , m_scenarios(std::move(scenarios))
    , m_environment(environment)
{
    // The two-model flow belongs to the live profile only.
    if (m_configuration.variant != EvaluationVariant::live)
        m_configuration.twoModel = false;
}

void EvaluationRun::stop(std::string_view reason)
{
    // A later stop overwrites the reason. Resetting `m_inFlight` drops the pending record, so a
    // caller that wants the record kept must push it first.
    m_stopReason = std::string(reason);
    m_finished = true;
    m_inFlight.reset();
}

void EvaluationRun::cancel()
{
    // Only sets a flag; the run then stops at the next queue step or issue, and `handleFailure`
    // reads the flag to label a failure of the request in flight.
    m_cancelled = true;
}

EvaluationRun::Step EvaluationRun::issue(ReasoningInput input, Issuer issuer, std::string lane)
{
    // A cancelled run stops here instead of issuing, so the caller's input is dropped and no
    // record is made.
    if (m_cancelled) {
        stop(cancelledReason);
        return Step {};
    }
    EvaluationRequestRecord record;
    record.scenario = scenario().id;
    record.turn = turn().id;
    record.profile = std::string(rawValue(input.profile));
    // Copied before `lane` is moved into the request below; reversing these two steps would leave
    // the record's lane empty.
    record.lane = lane;
    // The progress count is the records so far plus this one: with 4 records it reads "… 5
    // requests so far…".
    Request request { .input = input,
        .profile = input.profile,
        .lane = std::move(lane),
        .scenario = record.scenario,
        .turn = record.turn,
        .progress = fmt::format(
            "Evaluating {} · {} requests so far…", record.scenario, m_records.size() + 1) };
    // The record waits here until `answered` or `failed` completes it, which is why `next` refuses
    // to run while this is set.
    m_inFlight
        = InFlight { .input = std::move(input), .issuer = issuer, .record = std::move(record) };
    return Step { .kind = Step::Kind::request, .request = std::move(request) };
}

void EvaluationRun::addTurn(double now)
{
    const EvaluationScenario::Turn& current = turn();
    // Two-model: starts this turn's pause clock, resets the pause record and the per-turn flags,
    // and counts one more turn since the last plan.
    if (m_configuration.twoModel) {
        m_pauseStart = now;
        m_pause = EvaluationPauseRecord {};
        m_pause.scenario = scenario().id;
        m_pause.turn = current.id;
        ++m_turnsSincePlan;
        m_stale = false;
        m_replanned = false;
        m_phase = Phase::pick;
        return;
    }
    // Single-model: a turn followed by a lull, and the last turn, each get one request of the
    // variant's profile; the last turn of a live run also gets a deep one. For example, a live
    // run's last turn queues live then deep, while a middle turn without a lull queues nothing.
    m_queue.clear();
    if (current.lullAfter || lastTurn())
        m_queue.push_back(profile(m_configuration.variant));
    if (lastTurn() && m_configuration.variant == EvaluationVariant::live)
        m_queue.push_back(ReasoningProfile::deep);
    m_phase = Phase::queue;
}

EvaluationRun::Step EvaluationRun::next(double now)
{
    if (m_inFlight)
        throw std::logic_error("a request of the evaluation run is still in flight");
    bool addedTurn = false;
    while (!m_finished) {
        switch (m_phase) {
        case Phase::startScenario:
            // Running out of scenarios finishes the run without a stop reason.
            if (m_scenario == m_scenarios.size()) {
                m_finished = true;
                break;
            }
            try {
                // Each scenario gets a fresh session that replaces the previous one; any exception
                // while constructing it ends the run.
                m_session.emplace(scenario(), /*cloud=*/true, m_environment);
            } catch (...) {
                stop(scenarioStartReason);
                break;
            }
            m_turn = 0;
            m_turnsSincePlan = 0;
            m_phase = Phase::addTurn;
            break;
        case Phase::addTurn:
            if (m_turn == scenario().turns.size()) {
                ++m_scenario;
                m_phase = Phase::startScenario;
                break;
            }
            // One turn's work per call keeps the driver responsive through a long folder.
            if (addedTurn)
                return Step { .kind = Step::Kind::turnAdded, .request = std::nullopt };
            try {
                m_session->add(turn());
            } catch (...) {
                stop(turnRejectedReason);
                break;
            }
            addedTurn = true;
            // `addTurn` sets the next phase, and the loop continues into it within this same call,
            // so the first added turn's requests can be issued before returning.
            addTurn(now);
            break;
        case Phase::queue: {
            if (m_queue.empty()) {
                ++m_turn;
                m_phase = Phase::addTurn;
                break;
            }
            const ReasoningProfile due = m_queue.front();
            // Taken from the front, so profiles go out in queued order: live before deep.
            m_queue.erase(m_queue.begin());
            // Checking here also stops a cancelled run when the due profile has no pending input,
            // a case the check in `issue` would never reach.
            if (m_cancelled) {
                stop(cancelledReason);
                break;
            }
            if (std::optional<ReasoningInput> input = m_session->pendingInput(due)) {
                return issue(std::move(*input), Issuer::queued,
                    due == ReasoningProfile::deep ? "deep" : "single");
            }
            break;
        }
        case Phase::pick:
            // The phase moves on before issuing, so once this request completes, the next call to
            // `next` resumes at the plan step.
            m_phase = Phase::plan;
            if (std::optional<ReasoningInput> input = m_session->pendingPickInput())
                return issue(std::move(*input), Issuer::pick, "pick");
            break;
        case Phase::plan: {
            m_phase = Phase::pickAfterPlan;
            const std::optional<CallPlan> plan = currentCallPlan(m_session->state());
            bool refresh = false;
            // A refresh is forced when there is no plan, the plan has no moves, or the turn's
            // first pick judged it stale. Otherwise a plan is requested only after more than one
            // turn since the last plan, before a lull, or on the last turn. Example: a plan issued
            // on one turn resets the count to 0; the next turn raises it to 1 and skips; the turn
            // after reaches 2 and plans again.
            if (!plan || plan->moves.empty() || m_stale)
                refresh = true;
            else if (!(m_turnsSincePlan > 1 || turn().lullAfter || lastTurn()))
                break;
            if (std::optional<ReasoningInput> input = m_session->pendingPlanInput(refresh)) {
                // Reset only when a plan request is actually issued, so the count keeps growing
                // while no plan input is pending.
                m_turnsSincePlan = 0;
                return issue(std::move(*input), Issuer::plan, "thinker");
            }
            break;
        }
        case Phase::pickAfterPlan:
            m_phase = Phase::deep;
            // `m_replanned` is set by any applied plan answer, even one without a plan.
            if (m_replanned) {
                if (std::optional<ReasoningInput> input = m_session->pendingPickInput())
                    return issue(std::move(*input), Issuer::pick, "pick-after-plan");
            }
            break;
        case Phase::deep:
            m_phase = Phase::endTurn;
            if (lastTurn()) {
                if (std::optional<ReasoningInput> input
                    = m_session->pendingInput(ReasoningProfile::deep))
                    return issue(std::move(*input), Issuer::deep, "deep");
            }
            break;
        case Phase::endTurn:
            // Only turns followed by a lull keep their pause; `addTurn` resets `m_pause` for the
            // next turn.
            if (turn().lullAfter)
                m_pauses.push_back(m_pause);
            ++m_turn;
            m_phase = Phase::addTurn;
            break;
        }
    }
    return Step {};
}

void EvaluationRun::answered(std::string_view body, double seconds, double now)
{
    if (!m_inFlight)
        throw std::logic_error("no request of the evaluation run is in flight");
    InFlight& flight = *m_inFlight;
    EvaluationRequestRecord& record = flight.record;
    const AIProvider provider = m_configuration.provider;
    const std::string_view model = m_configuration.model;
    // Seconds, usage and output text are filled before decoding, so they stay on the record if
    // decoding fails.
    record.seconds = seconds;
    if (const std::optional<TokenCounts> usage = ProviderRequest::usage(body, provider, model)) {
        record.inputTokens = usage->input;
        record.outputTokens = usage->output;
    }
    try {
        record.output = ProviderRequest::completedOutputText(body, provider, model);
    } catch (...) {
        // Not a failure of the request: the text is only kept for the report.
    }

    try {
        if (flight.issuer == Issuer::pick) {
            const QuickPick pick = ProviderRequest::decodePick(
                body, flight.input, provider, model, *m_environment.wallClock);
            m_session->applyPick(pick);
            // A pick without a move id is recorded as "listen".
            record.pick = pick.moveID.value_or("listen");
            record.planStale = pick.planStale;
            if (pick.question)
                fillQuestion(record, *pick.question);
            // Only the turn's first pick sets `m_stale` for the plan step; a pick-after-plan
            // verdict is recorded but does not change it.
            if (record.lane == "pick")
                m_stale = pick.planStale;
        } else {
            const AnalysisResult result = ProviderRequest::decode(
                body, flight.input, provider, model, *m_environment.wallClock, *m_environment.ids);
            m_session->apply(result);
            record.observations = observationLines(result);
            switch (flight.issuer) {
            case Issuer::queued:
                if (flight.input.profile != ReasoningProfile::deep && result.insights.question)
                    fillQuestion(record, *result.insights.question);
                // Queued requests keep recommendations for any profile other than live, and a
                // question for any profile other than deep.
                if (flight.input.profile != ReasoningProfile::live)
                    record.recommendations = recommendationLines(result);
                break;
            case Issuer::plan:
                if (result.plan) {
                    record.stage = std::string(rawValue(result.plan->stage));
                    record.moves = moveLines(*result.plan);
                }
                // Set even when the answer carries no plan, so the pick-after-plan step still
                // runs.
                m_replanned = true;
                break;
            case Issuer::deep:
                record.recommendations = recommendationLines(result);
                break;
            case Issuer::pick:
                break;
            }
        }
    } catch (...) {
        // Any exception from decoding or applying becomes a failure; the record keeps its seconds,
        // tokens and text, while its outcome takes the failure's category.
        handleFailure(flight, EvaluationFailure::from(std::current_exception()), now);
        return;
    }
    record.outcome = "validated";
    // A validated answer ends the streak of failures in a row.
    m_failuresInRow = 0;
    finishRequest(flight, now);
}

void EvaluationRun::failed(const EvaluationFailure& failure, double now)
{
    if (!m_inFlight)
        throw std::logic_error("no request of the evaluation run is in flight");
    handleFailure(*m_inFlight, failure, now);
}

void EvaluationRun::handleFailure(InFlight& flight, const EvaluationFailure& failure, double now)
{
    // The outcome starts as the failure's category and the streak grows. The first matching branch
    // picks a stop reason; with none, the request is finished like a success (cue captured, record
    // kept) and the run goes on.
    EvaluationRequestRecord& record = flight.record;
    record.outcome = failure.category();
    ++m_failuresInRow;
    std::optional<std::string> reason;
    // Cancellation is checked first, so a cancelled failure is labelled "cancelled" even when it
    // is the third failure in a row.
    if (m_cancelled || failure.isCancellation()) {
        record.outcome = "cancelled";
        reason = cancelledReason;
    } else if (m_failuresInRow >= maxFailuresInRow) {
        reason = threeFailuresReason;
    } else if (const auto* gemini = std::get_if<GeminiError>(&failure.cause)) {
        // Gemini budget and HTTP errors stop at once; other Gemini kinds only count toward the
        // streak.
        if (gemini->kind() == GeminiError::Kind::budgetExceeded)
            reason = budgetReason;
        else if (gemini->kind() == GeminiError::Kind::http)
            reason = rejectedReason;
    } else if (const auto* http = std::get_if<ProviderHTTPError>(&failure.cause)) {
        // Only the queued requests stop on an error answer; picks and plans count it.
        if (flight.issuer == Issuer::queued) {
            // With no reason text, a status of 429 gives "The provider rejected a request. HTTP
            // 429.".
            const std::optional<std::string_view> text = http->reasonText();
            reason = fmt::format("{} {}", rejectedReason,
                text ? std::string(*text) : fmt::format("HTTP {}.", http->status));
        }
    } else if (std::holds_alternative<EvaluationFailure::Transport>(failure.cause)) {
        reason = connectionReason;
    }
    if (reason) {
        // Kept directly, without capturing a cue, because `stop` drops `m_inFlight`.
        m_records.push_back(std::move(record));
        stop(*reason);
        return;
    }
    finishRequest(flight, now);
}

void EvaluationRun::captureCue(EvaluationRequestRecord& record, Issuer issuer, double now)
{
    std::optional<Cue> cue;
    try {
        // A cue refresh that throws is treated like having no cue, and the record keeps no cue
        // fields.
        cue = m_session->refreshCue(/*cloudActive=*/true);
    } catch (...) {
        cue.reset();
    }
    if (!cue)
        return;
    const bool modelKey = cue->deduplicationKey.starts_with("model-");
    // Queued requests record the cue only on the request; the pause bookkeeping below belongs to
    // the two-model steps.
    if (issuer == Issuer::queued) {
        record.visibleCue = cue->text;
        record.cueOrigin = modelKey ? "model" : "local";
        return;
    }
    const std::optional<QuickPick> pick = currentQuickPick(m_session->state());
    // The cue counts as the quick pick's when the current pick has a question and its
    // deduplication key equals the cue's.
    const bool fromPick = pick && pick->question && pick->deduplicationKey
        && *pick->deduplicationKey == cue->deduplicationKey;
    const std::string origin = fromPick ? "model-pick" : modelKey ? "model" : "local";
    record.visibleCue = cue->text;
    record.cueOrigin = origin;
    m_pause.visibleCue = cue->text;
    m_pause.cueOrigin = origin;
    // Only the first pick cue of a pause sets its time: a pause started at 100.0 with the cue seen
    // at 103.5 gives 3.5, and later requests never overwrite it, though the visible cue is updated
    // each time.
    if (fromPick && !m_pause.secondsToQuickPick)
        m_pause.secondsToQuickPick = now - m_pauseStart;
}

void EvaluationRun::finishRequest(InFlight& flight, double now)
{
    // Deep requests, whether queued or from the deep step, skip cue capture.
    const bool deep = flight.issuer == Issuer::deep
        || (flight.issuer == Issuer::queued && flight.input.profile == ReasoningProfile::deep);
    if (!deep)
        captureCue(flight.record, flight.issuer, now);
    m_records.push_back(std::move(flight.record));
    m_inFlight.reset();
}

EvaluationRunOutcome EvaluationRun::outcome() const
{
    // Copies the records and pauses, so the outcome does not change as the run goes on.
    return { .provider = m_configuration.provider,
        .model = m_configuration.model,
        .variant = m_configuration.variant,
        .twoModel = m_configuration.twoModel,
        .stopReason = m_stopReason,
        .requests = m_records,
        .pauses = m_pauses };
}

EvaluationReport EvaluationRun::report(
    std::string createdAt, std::string appBuild, std::string scenarioSet, double spentThisRun) const
{
    return EvaluationReportFormat::assemble(
        outcome(), std::move(createdAt), std::move(appBuild), std::move(scenarioSet), spentThisRun);
}

std::string EvaluationRun::finalStatus() const
{
    // The status line does not use the time stamp, build, scenario set or spending, so blanks and
    // zero are passed for them.
    return EvaluationReportFormat::finalStatus(report({}, {}, {}, 0));
}

} // namespace norvail
