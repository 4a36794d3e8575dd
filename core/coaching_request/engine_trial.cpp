#include "core/coaching_request/engine_trial.h"

#include "core/domain/analysis_window.h"
#include "core/domain/call_plan_currency.h"
#include "core/domain/current_sources.h"
#include "core/domain/engine_error.h"
#include "core/domain/quick_pick_currency.h"
#include "core/domain/speech_sources.h"
#include "core/text/text.h"

#include <algorithm>
#include <set>

namespace norvail {

static constexpr std::size_t maxQuestionCharacters = 300;
static constexpr std::size_t maxWhyCharacters = 400;
static constexpr std::size_t maxRefs = 4;

[[noreturn]] static void refuse(EngineError::Kind kind)
{
    throw EngineError(kind);
}

// TODO: apply the result through a copy of the engine once it exists. Until then this makes the
// checks of the analysis command that need no engine: identity, phase, revisions, analysed keys
// and the grounding of recommendations, question and answered cue. Applying the proposal batch
// (targets of replacements and contests) is not tried yet.
void dryRunAnalysis(const OpportunityState& state, const AnalysisResult& result)
{
    const bool callRunning
        = state.phase == ProcessingPhase::active || state.phase == ProcessingPhase::finalizing;
    if (result.generation != state.generation || result.insights.generation != state.generation
        || result.insights.opportunityID != state.id || !callRunning)
        refuse(EngineError::Kind::unauthorized);
    if (result.acceptedRevision != state.acceptedRevision
        || result.workingRevision != state.workingRevision)
        refuse(EngineError::Kind::staleProposal);

    const std::vector<Source> latest = latestSources(state);
    std::set<std::string> finalizedKeys;
    for (const Source& source : latest) {
        if (!source.finalized)
            continue;
        for (AnalysisWindow::Piece& piece : AnalysisWindow::pieces(source))
            finalizedKeys.insert(std::move(piece.key));
    }
    const LatestSourceIndex index(state);
    const bool grounded = std::ranges::all_of(result.keys,
                              [&](const std::string& key) { return finalizedKeys.contains(key); })
        && std::ranges::all_of(result.insights.recommendations,
            [&](const Recommendation& recommendation) {
                return index.supports(recommendation.refs);
            })
        && (!result.insights.question || result.insights.question->refs.empty()
            || index.supports(result.insights.question->refs))
        && (!result.answered || index.supports(result.answered->refs));
    if (!grounded)
        refuse(EngineError::Kind::invalidSource);
}

// TODO: apply the pick through a copy of the engine once it exists. Until then this makes the
// pick command's checks, which need no engine.
void dryRunQuickPick(const OpportunityState& state, const QuickPick& pick)
{
    const std::optional<CallPlan> plan = currentCallPlan(state);
    const bool current = pick.generation == state.generation
        && state.phase == ProcessingPhase::active
        && newestSpeechKey(state, std::nullopt) == pick.newestSourceKey && plan
        && pick.planID == plan->id;
    if (!current)
        refuse(EngineError::Kind::staleProposal);
    if (pick.moveID) {
        const auto move = std::ranges::find_if(
            plan->moves, [&](const PlanMove& m) { return m.id == *pick.moveID; });
        if (move == plan->moves.end() || !pick.deduplicationKey
            || move->deduplicationKey() != *pick.deduplicationKey)
            refuse(EngineError::Kind::staleProposal);
    }
    if (!pick.question)
        return;

    const ModelQuestion& question = *pick.question;
    if (!pick.moveID)
        refuse(EngineError::Kind::staleProposal);
    const std::size_t length = graphemeCount(question.text);
    const bool holds = length >= 1 && length <= maxQuestionCharacters
        && (!question.why || graphemeCount(*question.why) <= maxWhyCharacters)
        && question.refs.size() <= maxRefs
        && (question.refs.empty() || supports(state, question.refs))
        && hasQuestionPremises(state, question.refs);
    if (!holds)
        refuse(EngineError::Kind::invalidSource);
    const std::string ownKey = question.deduplicationKey();
    const std::string key = pick.deduplicationKey.value_or(ownKey);
    if (!key.starts_with("model-") || state.retiredCueKeys.contains(key)
        || state.retiredCueKeys.contains(ownKey))
        refuse(EngineError::Kind::staleProposal);
}

} // namespace norvail
