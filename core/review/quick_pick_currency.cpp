/*
 * Decides whether the stored quick pick still applies, in two tiers. `pickMatchesPlan` ties the
 * pick to the generation, phase, newest speech and the current call plan and move. `pickIsCurrent`
 * adds the checks on the pick's question. The `OpportunityState` overloads build a `CurrentRecord`
 * for a single use.
 */
#include "core/review/quick_pick_currency.h"

#include "core/review/call_plan_currency.h"
#include "core/review/speech_sources.h"

#include <algorithm>

namespace norvail {

bool pickMatchesPlan(const CurrentRecord& record, const QuickPick& pick)
{
    // The engine asks after every command, and most picks have lapsed by then through a new
    // generation or newer speech: those are tested before the claim review, which costs a pass
    // over every claim and proposal.
    const OpportunityState& state = record.state();
    if (pick.generation != state.generation || state.phase != ProcessingPhase::active)
        return false;
    // Takes the newest speech key over all latest sources. When there is no speech at all the key
    // is absent, and the pick fails.
    const std::optional<std::string> newest = newestSpeechKey(record.latest(), std::nullopt);
    if (!newest || *newest != pick.newestSourceKey)
        return false;
    const std::optional<CallPlan> plan = currentCallPlan(record);
    if (!plan || pick.planID != plan->id)
        return false;
    // A pick without a move matches on the plan alone.
    if (!pick.moveID)
        return true;
    const auto move = std::ranges::find_if(
        plan->moves, [&pick](const PlanMove& candidate) { return candidate.id == *pick.moveID; });
    // The move must still exist and carry the same key, so a move whose key changed under the same
    // id no longer matches.
    return move != plan->moves.end() && pick.deduplicationKey == move->deduplicationKey();
}

bool pickIsCurrent(const CurrentRecord& record, const QuickPick& pick)
{
    if (!pickMatchesPlan(record, pick))
        return false;
    // Without a move, the pick is current only if it also has no question.
    if (!pick.moveID)
        return !pick.question.has_value();
    if (!pick.question)
        return true;
    const std::vector<SourceRef>& refs = pick.question->refs;
    // An empty citation list skips the grounding test but still goes through the premise check
    // below, where contested premises are allowed.
    if (!refs.empty() && !record.supports(refs))
        return false;
    if (!record.premisesCurrent(refs, ContestedPremises::allowed))
        return false;
    const OpportunityState& state = record.state();
    // Both the question's key and the pick's own key must be unretired. The pick's key is read
    // here only when a move exists, which is the case where `pickMatchesPlan` already compared it
    // with the move's key.
    return !state.retiredCueKeys.contains(pick.question->deduplicationKey())
        && !state.retiredCueKeys.contains(*pick.deduplicationKey);
}

bool pickIsCurrent(const OpportunityState& state, const QuickPick& pick)
{
    return pickIsCurrent(CurrentRecord(state), pick);
}

std::optional<QuickPick> currentQuickPick(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    // Returns a copy of the stored pick, or nothing when the pick is absent or lapsed. The state
    // itself is not cleared here.
    if (!state.quickPick || !pickIsCurrent(record, *state.quickPick))
        return std::nullopt;
    return state.quickPick;
}

std::optional<QuickPick> currentQuickPick(const OpportunityState& state)
{
    return currentQuickPick(CurrentRecord(state));
}

} // namespace norvail
