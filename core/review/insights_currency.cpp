/*
 * Filters the stored insight bundle against the current record, returning nothing when the bundle
 * is stale or ungrounded and otherwise a copy with its lapsed parts dropped.
 */
#include "core/review/insights_currency.h"

#include "core/review/current_call.h"
#include "core/review/current_record.h"

#include <algorithm>

namespace norvail {

std::optional<InsightBundle> currentInsights(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    if (!state.insights || state.insights->workingRevision != state.workingRevision)
        return std::nullopt;
    InsightBundle bundle = *state.insights;
    // Grounding is tested before lapse filtering: one ungrounded recommendation hides the whole
    // bundle, while a lapsed one is only dropped further down.
    for (const Recommendation& recommendation : bundle.recommendations) {
        if (!record.supports(recommendation.refs))
            return std::nullopt;
    }
    // During a call, a question from another generation is dropped before its grounding test, so
    // it cannot hide the bundle.
    if (currentCallSessionID(state) && bundle.generation != state.generation)
        bundle.question.reset();
    // A question without citations skips the grounding test.
    if (bundle.question && !bundle.question->refs.empty()
        && !record.supports(bundle.question->refs))
        return std::nullopt;
    // Recommendations lapse on contested premises; the question below tolerates them.
    std::erase_if(bundle.recommendations, [&record](const Recommendation& recommendation) {
        return !record.premisesCurrent(recommendation.refs, ContestedPremises::refused);
    });
    if (bundle.question
        && !record.premisesCurrent(bundle.question->refs, ContestedPremises::allowed))
        bundle.question.reset();
    return bundle;
}

std::optional<InsightBundle> currentInsights(const OpportunityState& state)
{
    return currentInsights(CurrentRecord(state));
}

} // namespace norvail
