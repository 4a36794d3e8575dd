/*
 * Puts coaching cues on screen and records what the consultant did with them, all on the
 * opportunity state held by the context. Each of the three show commands passes one shared gate
 * and then either replaces state.cue or returns a quiet noOp. Offered cues yield to quiet
 * coaching, speech, a pinned cue and retired keys. A forced cue yields only to retired keys and
 * coverage, and an opening cue must match a question of the current prepare brief. CueAction then
 * sets the shown cue's lifecycle: asked, dismissed and answered retire its deduplication key so no
 * show command brings it back, and asked cues also join a bounded history.
 */
#include "core/engine/engine_commands_detail.h"
#include "core/grounding/preparation_sources.h"
#include "core/record/insights.h"
#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/review/local_rule_cues.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace norvail::detail {

// Cap on questionHistory: when a push makes it 41 entries long, the oldest one is erased.
static constexpr std::size_t maxQuestionHistory = 40;

// Whether a cue may be shown at all: made on this generation and working revision, during an
// active call, not yet expired, and grounded when it cites anything.
static void checkCueGate(const CurrentRecord& record, const Cue& cue, Date now)
{
    const OpportunityState& state = record.state();
    // Any mismatch means the cue was computed on a record or call that has moved on. An uncited
    // cue is judged on the other four conditions alone.
    const bool holds = cue.generation == state.generation
        && cue.workingRevision == state.workingRevision && state.phase == ProcessingPhase::active
        && cue.expiresAt > now && (cue.refs.empty() || record.supports(cue.refs));
    // A failed gate is refused as unauthorized rather than answered with noOp.
    if (!holds)
        refuse(EngineError::Kind::unauthorized);
}

// An uncited question about a checkpoint the record already covers would only repeat it.
static bool coverageStops(const CurrentRecord& record, const Cue& cue)
{
    // A cue that cites anything is never stopped here, whatever the coverage.
    return cue.refs.empty()
        && coverage(record, cue.checkpoint, CountedClaims::draft) == Coverage::sufficient;
}

// False when no cue is shown at all.
static bool shownIsPinned(const OpportunityState& state)
{
    return state.cue && state.cue->lifecycle == CueLifecycle::pinned;
}

Outcome apply(Context& context, const commands::Cue& command)
{
    OpportunityState& state = context.state;
    const Cue& cue = command.cue;
    const Date now = context.now();
    const CurrentRecord record = context.review();
    // The gate runs before the quiet checks, so a stale or ungrounded cue is refused even when it
    // would not have been shown.
    checkCueGate(record, cue, now);
    // Offered cues wait for a pause in the conversation and never push aside what the
    // consultant pinned; these are quiet refusals, the refresh simply tries again later.
    const bool shows = !state.quietCoaching && state.activity == Activity::quiet
        && !state.retiredCueKeys.contains(cue.deduplicationKey) && !shownIsPinned(state)
        && !LocalRules::isSuperseded(cue, record, now)
        && LocalRules::permitsFollowUpReplacement(cue, state.cue, now)
        && !coverageStops(record, cue);
    if (!shows)
        return Outcome::noOp;
    // Replaces the previous cue whole, keeping the lifecycle the incoming cue carries.
    state.cue = cue;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::CueNow& command)
{
    OpportunityState& state = context.state;
    const Cue& cue = command.cue;
    // Only cues without an origin may be forced; an opening cue has to pass the brief check in
    // OpeningCue.
    if (cue.origin)
        refuse(EngineError::Kind::unauthorized);
    const CurrentRecord record = context.review();
    checkCueGate(record, cue, context.now());
    // Unlike an offered cue, this ignores quiet coaching, activity and a pinned cue, so a forced
    // cue replaces even a pinned one.
    if (state.retiredCueKeys.contains(cue.deduplicationKey) || coverageStops(record, cue))
        return Outcome::noOp;
    Cue& shown = state.cue.emplace(cue);
    // ResolveConflict never retracts a manual cue.
    shown.manual = true;
    return Outcome::applied;
}

// The brief question the opening cue was built from: same key, text, purpose, quotes (in
// order) and checkpoint.
static bool matchesQuestion(const OpeningQuestion& question, const Cue& cue)
{
    // The question is rebuilt as a ModelQuestion so that its deduplication key is derived the same
    // way as the cue's.
    const ModelQuestion asModel { question.checkpoint, question.text, question.refs, std::nullopt };
    return asModel.deduplicationKey() == cue.deduplicationKey && question.text == cue.text
        && question.learns == cue.why && question.refs == cue.refs
        && question.checkpoint == cue.checkpoint;
}

Outcome apply(Context& context, const commands::OpeningCue& command)
{
    OpportunityState& state = context.state;
    const Cue& cue = command.cue;
    // A cue already marked manual cannot pass as an opening cue.
    if (cue.origin != CueOrigin::opening || cue.manual.value_or(false))
        refuse(EngineError::Kind::unauthorized);
    const CurrentRecord record = context.review();
    checkCueGate(record, cue, context.now());
    const std::optional<PrepareBrief> brief = currentPrepareBrief(record);
    // none_of is true on an empty list, so a brief without questions refuses every opening cue,
    // just as a missing brief does.
    if (!brief || std::ranges::none_of(brief->questions, [&](const OpeningQuestion& q) {
            return matchesQuestion(q, cue);
        }))
        refuse(EngineError::Kind::invalidSource);
    // No activity, superseded or follow-up checks here, so the opening cue can appear while the
    // conversation is not quiet.
    if (state.quietCoaching || shownIsPinned(state)
        || state.retiredCueKeys.contains(cue.deduplicationKey) || coverageStops(record, cue))
        return Outcome::noOp;
    state.cue = cue;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::CueAction& command)
{
    OpportunityState& state = context.state;
    // Only the cue currently shown can be acted on; the id of a replaced cue is stale.
    if (!state.cue || state.cue->id != command.cueID)
        refuse(EngineError::Kind::staleSelection);
    Cue& cue = *state.cue;
    // Set before the switch, so the copy pushed to the history already reads asked.
    cue.lifecycle = command.lifecycle;
    switch (command.lifecycle) {
    case CueLifecycle::asked: {
        // An absent history becomes an empty vector; a present one is re-emplaced from its own
        // copy, so the reference always points at the stored vector.
        std::vector<Cue>& history
            = state.questionHistory.emplace(state.questionHistory.value_or(std::vector<Cue> {}));
        history.push_back(cue);
        // With 41 entries, the erase runs from begin to end minus 40, removing one element and
        // keeping the newest 40.
        if (history.size() > maxQuestionHistory)
            history.erase(history.begin(),
                std::prev(history.end(), static_cast<std::ptrdiff_t>(maxQuestionHistory)));
        state.retiredCueKeys.insert(cue.deduplicationKey);
        break;
    }
    case CueLifecycle::dismissed:
    case CueLifecycle::answered:
        state.retiredCueKeys.insert(cue.deduplicationKey);
        break;
    case CueLifecycle::displayed:
    case CueLifecycle::pinned:
    // These change only the lifecycle and leave the key unretired, so the same cue may be offered
    // again.
    case CueLifecycle::retracted:
        break;
    }
    return Outcome::applied;
}

} // namespace norvail::detail
