/*
 * Builds the two inputs of an evaluation run from session state. The planning input prefers the
 * next unanalysed window and, on a refresh, falls back to the newest transcript that fits. The
 * pick input needs a current plan with moves and a pick window. Both return nothing instead of
 * throwing when there is nothing to send.
 */
#include "core/coaching_request/evaluation_inputs.h"

#include "core/coaching_request/request_limits.h"
#include "core/grounding/analysis_window.h"
#include "core/review/call_plan_currency.h"
#include "core/review/current_record.h"
#include "core/text/text.h"

namespace norvail {

// The newest allowed transcript that fits the budget as one unbroken run: the first source that
// would overflow ends it, even when older, shorter ones would fit.
static std::optional<AnalysisWindow> newestTranscript(
    const OpportunityState& state, const std::set<std::string>& allowedIDs)
{
    const std::vector<Source> latest = latestSources(state);
    std::vector<Source> newestFirst;
    std::size_t total = 0;
    // Walks from the newest source backwards, so the newest lines claim the budget first.
    for (auto source = latest.rbegin(); source != latest.rend(); ++source) {
        if (!source->finalized || source->isProbableEcho() || !allowedIDs.contains(source->id))
            continue;
        const std::size_t length = graphemeCount(source->text);
        // With a 12,000-character budget, a newest line of 5,000 followed by an older one of 8,000
        // stops the walk at 5,000 characters.
        if (total + length > static_cast<std::size_t>(analysisWindowCharacters))
            break;
        newestFirst.push_back(*source);
        total += length;
    }
    if (newestFirst.empty())
        return std::nullopt;
    // Reversing restores oldest-first order. The empty keys mean sending this window marks nothing
    // as analysed.
    return AnalysisWindow { .sources = { newestFirst.rbegin(), newestFirst.rend() }, .keys = {} };
}

std::optional<ReasoningInput> EvaluationInputs::pendingPlanInput(const OpportunityState& state,
    const std::set<std::string>& allowedIDs, const std::vector<std::string>& shown,
    const std::optional<std::string>& consultantProfile, bool refresh)
{
    std::optional<AnalysisWindow> window
        = AnalysisWindow::next(state, allowedIDs, analysisWindowCharacters);
    // Old transcript is resent only on a refresh with nothing new waiting. Without a refresh, an
    // empty next window yields no request.
    if (!window && refresh)
        window = newestTranscript(state, allowedIDs);
    if (!window)
        return std::nullopt;
    return ReasoningInput(state, std::move(*window), allowedIDs, /*isRecap=*/false,
        ReasoningProfile::plan, shown, consultantProfile, std::nullopt);
}

std::optional<ReasoningInput> EvaluationInputs::pendingPickInput(const OpportunityState& state,
    const std::set<std::string>& allowedIDs, const std::vector<std::string>& shown)
{
    const std::optional<CallPlan> plan = currentCallPlan(state);
    // Checked before any window is built, so a state with no movable plan returns without reading
    // the pick window.
    if (!plan || plan->moves.empty())
        return std::nullopt;
    std::optional<AnalysisWindow> window
        = AnalysisWindow::pick(state, allowedIDs, pickWindowCharacters);
    if (!window)
        return std::nullopt;
    return ReasoningInput(state, std::move(*window), allowedIDs, /*isRecap=*/false,
        ReasoningProfile::pick, shown, std::nullopt, std::nullopt);
}

} // namespace norvail
