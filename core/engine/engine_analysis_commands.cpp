#include "core/engine/engine_commands_detail.h"

#include "core/grounding/analysis_window.h"
#include "core/review/current_record.h"
#include "core/review/echo_citations.h"
#include "core/review/local_rule_cues.h"
#include "core/review/quick_pick_currency.h"
#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvail::detail {

static constexpr std::size_t maxPickQuestionCharacters = 300;
static constexpr std::size_t maxPickWhyCharacters = 400;
static constexpr std::size_t maxPickQuestionRefs = 4;

static bool isModelKey(std::string_view key)
{
    return key.starts_with(LocalRules::modelKeyPrefix);
}

// The model's view of the shown cue: retire it, or keep it on screen. A model cue may be kept
// once; the second keep clears it so the panel does not hold one question for the whole call.
// A pinned, answered or manual cue is the consultant's and is never cleared here.
static void applyKeptCueRule(OpportunityState& state, const std::optional<std::string>& retireKey,
    const std::optional<std::string>& keepKey)
{
    if (retireKey && state.cue && state.cue->deduplicationKey == *retireKey
        && state.cue->lifecycle == CueLifecycle::displayed && !state.cue->manual.value_or(false)
        && isModelKey(*retireKey)) {
        state.cue.reset();
        return;
    }
    if (!keepKey || !state.cue || state.cue->deduplicationKey != *keepKey
        || state.cue->lifecycle != CueLifecycle::displayed)
        return;
    Cue& cue = *state.cue;
    if (cue.keptCount.value_or(0) >= 1 && !cue.manual.value_or(false) && isModelKey(*keepKey)) {
        state.cue.reset();
        return;
    }
    cue.keptCount = cue.keptCount.value_or(0) + 1;
}

// A window key names a piece of a finalized latest source. A piece key is its source's id, "@"
// and more, so only the sources whose id ends before one of the key's "@" can have made it.
static bool isFinalizedPieceKey(const LatestSourceIndex& latest, std::string_view key)
{
    for (std::size_t at = key.find('@'); at != std::string_view::npos; at = key.find('@', at + 1)) {
        const Source* source = latest.find(key.substr(0, at));
        if (!source || !source->finalized)
            continue;
        for (const AnalysisWindow::Piece& piece : AnalysisWindow::pieces(*source)) {
            if (piece.key == key)
                return true;
        }
    }
    return false;
}

// Everything the answer cites names what the request carried and still stands in the record.
static bool analysisIsGrounded(const LatestSourceIndex& latest, const AnalysisResult& result)
{
    for (const std::string& key : result.keys) {
        if (!isFinalizedPieceKey(latest, key))
            return false;
    }
    // A recommendation without quotes has nothing to hold it to the call.
    for (const Recommendation& recommendation : result.insights.recommendations) {
        if (!latest.supports(recommendation.refs))
            return false;
    }
    const std::optional<ModelQuestion>& question = result.insights.question;
    if (question && !question->refs.empty() && !latest.supports(question->refs))
        return false;
    if (result.answered && !latest.supports(result.answered->refs))
        return false;
    return true;
}

// The notes of the last call, taken from the plan the analysis brought.
static void updateCallNotes(OpportunityState& state, const CallPlan& plan)
{
    if (plan.generation != state.generation
        || (state.phase != ProcessingPhase::active && state.phase != ProcessingPhase::finalizing)
        || !state.sessions || state.sessions->empty())
        return;
    CallNotes notes;
    notes.sessionID = state.sessions->back().id;
    notes.updatedAt = plan.createdAt;
    notes.leadProfile = plan.leadProfile;
    notes.problem = plan.problem;
    notes.interest = plan.interest;
    notes.fit = plan.fit;
    notes.gaps = plan.gaps;
    if (!plan.reviewedRefs.empty())
        notes.reviewedRefs = plan.reviewedRefs;
    std::vector<CallNotes>& entries
        = state.callNotes ? *state.callNotes : state.callNotes.emplace();
    std::erase_if(
        entries, [&](const CallNotes& entry) { return entry.sessionID == notes.sessionID; });
    entries.push_back(std::move(notes));
}

Outcome apply(Context& context, const commands::Analysis& command)
{
    OpportunityState& state = context.state;
    const AnalysisResult& received = command.result;
    const bool phaseAllowed
        = state.phase == ProcessingPhase::active || state.phase == ProcessingPhase::finalizing;
    if (received.generation != state.generation || received.insights.generation != state.generation
        || received.insights.opportunityID != state.id || !phaseAllowed)
        refuse(EngineError::Kind::unauthorized);
    if (received.acceptedRevision != state.acceptedRevision
        || received.workingRevision != state.workingRevision)
        refuse(EngineError::Kind::staleProposal);

    AnalysisResult result = droppingEchoCitations(context.review(), received);
    if (!analysisIsGrounded(*context.latest(), result))
        refuse(EngineError::Kind::invalidSource);

    // Judged on the record as the model saw it, before the proposals of this answer.
    const Date now = context.now();
    const bool repeatsFollowUp = result.insights.question
        && LocalRules::repeatsDeliveredFollowUp(*result.insights.question, state, now);

    context.send(commands::ProposalBatch { result.proposals });

    InsightBundle insights = std::move(result.insights);
    insights.workingRevision = state.workingRevision;
    if (repeatsFollowUp)
        state.retiredCueKeys.insert(insights.question->deduplicationKey());
    state.insights = std::move(insights);

    std::set<std::string>& analyzed
        = state.analyzedKeys ? *state.analyzedKeys : state.analyzedKeys.emplace();
    analyzed.insert(result.keys.begin(), result.keys.end());

    if (result.answered && state.cue && state.cue->id == result.answered->cueID) {
        state.cue->lifecycle = CueLifecycle::answered;
        state.retiredCueKeys.insert(state.cue->deduplicationKey);
    } else {
        applyKeptCueRule(state, result.retireCueKey, result.keepCueKey);
    }

    if (result.plan && result.plan->generation == state.generation
        && state.phase == ProcessingPhase::active) {
        state.callPlan = *result.plan;
        state.quickPick.reset();
    }
    if (const std::optional<CallPlan>& notesFrom = result.plan ? result.plan : result.notesPlan)
        updateCallNotes(state, *notesFrom);
    return Outcome::applied;
}

// A reworded move must stand on its own: short, cited within limits, and on quotes that hold.
static bool rewordingHolds(const CurrentRecord& record, const ModelQuestion& question)
{
    const std::size_t characters = graphemeCount(question.text);
    if (characters < 1 || characters > maxPickQuestionCharacters)
        return false;
    if (question.why && graphemeCount(*question.why) > maxPickWhyCharacters)
        return false;
    if (question.refs.size() > maxPickQuestionRefs)
        return false;
    if (!question.refs.empty() && !record.supports(question.refs))
        return false;
    return record.premisesCurrent(question.refs, ContestedPremises::allowed);
}

Outcome apply(Context& context, const commands::QuickPick& command)
{
    OpportunityState& state = context.state;
    const QuickPick& pick = command.pick;
    const CurrentRecord record = context.review();
    if (!pickMatchesPlan(record, pick))
        refuse(EngineError::Kind::staleProposal);

    if (!pick.question) {
        state.quickPick = pick;
        applyKeptCueRule(state, pick.retireCueKey, pick.keepCueKey);
        return Outcome::applied;
    }

    // A question is only ever a rewording of a move of the plan.
    if (!pick.moveID)
        refuse(EngineError::Kind::staleProposal);
    if (!rewordingHolds(record, *pick.question))
        refuse(EngineError::Kind::invalidSource);
    const std::string ownKey = pick.question->deduplicationKey();
    const std::string& key = pick.deduplicationKey ? *pick.deduplicationKey : ownKey;
    if (!isModelKey(key) || state.retiredCueKeys.contains(key)
        || state.retiredCueKeys.contains(ownKey))
        refuse(EngineError::Kind::staleProposal);
    // The reworded question waits for the cue refresh; the shown cue is left alone.
    QuickPick stored = pick;
    stored.retireCueKey.reset();
    state.quickPick = std::move(stored);
    return Outcome::applied;
}

} // namespace norvail::detail
