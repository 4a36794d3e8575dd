/*
 * Strips from an analysis result everything that cites a latest source flagged as probable echo.
 * echoSourceIDs takes the ids from the latest-source index, and citesEcho matches citations by
 * source id alone. cleanedOfEcho applies that match to each cited part of a call plan, and
 * droppingEchoCitations to each cited part of a result. A cleaned plan stays the live plan only if
 * CurrentRecord still finds a usable move in it.
 */
#include "core/review/echo_citations.h"

#include "core/review/call_plan_currency.h"
#include "core/review/current_record.h"

#include <algorithm>

namespace norvail {

std::set<std::string> echoSourceIDs(const LatestSourceIndex& latest)
{
    std::set<std::string> ids;
    // Only latest revisions are checked for the flag, but matching is by id, so a citation of an
    // older revision of a flagged source still counts as echo.
    for (const Source* source : latest.ordered()) {
        if (source->isProbableEcho())
            ids.insert(source->id);
    }
    return ids;
}

std::set<std::string> echoSourceIDs(const OpportunityState& state)
{
    return echoSourceIDs(LatestSourceIndex(state));
}

bool citesEcho(const std::vector<SourceRef>& refs, const std::set<std::string>& echoIDs)
{
    return std::any_of(refs.begin(), refs.end(),
        [&echoIDs](const SourceRef& ref) { return echoIDs.contains(ref.id); });
}

CallPlan cleanedOfEcho(const CallPlan& plan, const std::set<std::string>& echoIDs)
{
    // Works on a copy; the given plan is left as it was.
    CallPlan cleaned = plan;
    std::erase_if(
        cleaned.moves, [&](const PlanMove& move) { return citesEcho(move.refs, echoIDs); });
    std::erase_if(cleaned.leadProfile,
        [&](const CallPlan::Fact& fact) { return citesEcho(fact.refs, echoIDs); });
    if (citesEcho(cleaned.problem.refs, echoIDs))
        cleaned.problem = CallPlan::Problem {};
    if (cleaned.interest && citesEcho(cleaned.interest->refs, echoIDs))
        cleaned.interest = CallPlan::Interest { InterestLevel::unclear, {}, {} };
    if (cleaned.fit && citesEcho(cleaned.fit->refs, echoIDs))
        cleaned.fit = CallPlan::Fit::unknown();
    return cleaned;
}

AnalysisResult droppingEchoCitations(const CurrentRecord& record, const AnalysisResult& result)
{
    const std::set<std::string> echoIDs = echoSourceIDs(record.latest());
    // With no flagged source nothing can match, so the result is returned as a copy without any
    // cleaning.
    if (echoIDs.empty())
        return result;

    AnalysisResult cleaned = result;
    std::erase_if(cleaned.proposals,
        [&](const Proposal& proposal) { return citesEcho(proposal.claim.refs, echoIDs); });
    std::erase_if(cleaned.insights.recommendations, [&](const Recommendation& recommendation) {
        return citesEcho(recommendation.refs, echoIDs);
    });
    if (cleaned.insights.question && citesEcho(cleaned.insights.question->refs, echoIDs))
        cleaned.insights.question.reset();
    if (cleaned.answered && citesEcho(cleaned.answered->refs, echoIDs))
        cleaned.answered.reset();
    if (cleaned.notesPlan)
        cleaned.notesPlan = cleanedOfEcho(*cleaned.notesPlan, echoIDs);
    // Each move left after cleaning is tested with isUsable against the record.
    if (cleaned.plan) {
        CallPlan plan = cleanedOfEcho(*cleaned.plan, echoIDs);
        const bool usable = std::any_of(plan.moves.begin(), plan.moves.end(),
            [&record](const PlanMove& move) { return isUsable(record, move); });
        if (usable) {
            cleaned.plan = std::move(plan);
        } else {
            cleaned.plan.reset();
            cleaned.notesPlan = std::move(plan);
            cleaned.planWithheld = true;
        }
    }
    return cleaned;
}

AnalysisResult droppingEchoCitations(const OpportunityState& state, const AnalysisResult& result)
{
    return droppingEchoCitations(CurrentRecord(state), result);
}

} // namespace norvail
