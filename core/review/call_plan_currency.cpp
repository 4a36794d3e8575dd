/*
 * Decides which moves of the stored call plan may still be offered. It then trims the plan's
 * facts, problem, interest and fit to what the current record supports. currentCallPlan applies
 * isUsable to each move and also drops reviewed moves. The count helper builds the whole trimmed
 * plan only to size its moves.
 */
#include "core/review/call_plan_currency.h"

#include "core/review/coverage.h"

namespace norvail {

bool isUsable(const CurrentRecord& record, const PlanMove& move)
{
    if (move.text.empty())
        return false;
    // Empty refs skip the grounding check here, and premisesCurrent also passes them.
    if (!move.refs.empty() && !record.supports(move.refs))
        return false;
    if (!record.premisesCurrent(move.refs, ContestedPremises::allowed))
        return false;
    // A move whose key was retired is never offered again, whatever its quotes.
    if (record.state().retiredCueKeys.contains(move.deduplicationKey()))
        return false;
    // An unquoted move stays only while its checkpoint is short of sufficient in the draft. For
    // example, a pain question disappears once a proposed pain claim would make pain sufficient.
    return !move.refs.empty()
        || coverage(record, move.checkpoint, CountedClaims::draft) != Coverage::sufficient;
}

bool isUsable(const OpportunityState& state, const PlanMove& move)
{
    return isUsable(CurrentRecord(state), move);
}

std::optional<CallPlan> currentCallPlan(const CurrentRecord& record)
{
    if (!hasStoredCallPlan(record.state()))
        return std::nullopt;
    CallPlan plan = *record.state().callPlan;
    std::erase_if(plan.moves,
        [&](const PlanMove& move) { return !isUsable(record, move) || plan.reviewed(move.refs); });

    // Facts, problem, interest and fit do not tolerate contested premises.
    auto holds = [&](const std::vector<SourceRef>& refs) {
        return record.supports(refs) && record.premisesCurrent(refs, ContestedPremises::refused)
            && !plan.reviewed(refs);
    };
    // Unlike the problem, interest and fit, a fact without quotes is dropped.
    std::erase_if(plan.leadProfile,
        [&](const CallPlan::Fact& fact) { return fact.refs.empty() || !holds(fact.refs); });
    if (!plan.problem.refs.empty() && !holds(plan.problem.refs))
        plan.problem = CallPlan::Problem {};
    if (plan.interest && !plan.interest->refs.empty() && !holds(plan.interest->refs))
        plan.interest.reset();
    if (plan.fit && !plan.fit->refs.empty() && !holds(plan.fit->refs))
        plan.fit.reset();
    return plan;
}

std::optional<CallPlan> currentCallPlan(const OpportunityState& state)
{
    return currentCallPlan(CurrentRecord(state));
}

bool hasStoredCallPlan(const OpportunityState& state)
{
    // A plan from an older generation, or any plan outside the active phase, counts as absent.
    return state.callPlan && state.callPlan->generation == state.generation
        && state.phase == ProcessingPhase::active;
}

std::size_t callPlanUsableMoveCount(const OpportunityState& state)
{
    const std::optional<CallPlan> plan = currentCallPlan(state);
    return plan ? plan->moves.size() : 0;
}

} // namespace norvail
