/*
 * Chooses the next coach cue by running a fixed sequence of steps over one CurrentRecord. The
 * sequence is: the cloud quick pick, then the analysis question when no call plan is current, then
 * the local rules and follow-ups, then the local coach. Each step either offers a cue, ends the
 * selection with nothing so the shown cue stays, or passes to the next step. A forced request
 * skips the pinned, quiet and already-showing holds, and ends with a local coach question run on a
 * quieted copy of the state. Nothing is written back to the state.
 */
#include "core/coaching/cue_selector.h"

#include "core/coaching/follow_up_cues.h"
#include "core/coaching/local_coach.h"
#include "core/coaching/local_cue.h"
#include "core/coaching/local_rules.h"
#include "core/review/call_plan_currency.h"
#include "core/review/current_record.h"
#include "core/review/insights_currency.h"
#include "core/review/quick_pick_currency.h"

#include <string>
#include <utility>

namespace norvail::CueSelector {

// Shown as the reason for a model question that comes without one; in() picks the text for the
// state's language.
static constexpr LocalizedQuestion defaultModelWhy {
    "Proposed follow-up grounded in current sources. Inspect the evidence before relying on it.",
    "Pregunta propuesta a partir de las fuentes actuales; abre la evidencia para verificarla.",
};

namespace {

// What one step of the selection decided: offer a cue, end the selection with nothing (keep
// what is shown), or let the next step decide.
struct Step {
    // An offer carries a cue. keepShown and goOn carry none, and both become "no offer" once the
    // selection ends.
    enum class Kind { offer, keepShown, goOn };
    Kind kind = Kind::goOn;
    std::optional<CueOffer> offer;

    static Step offering(Cue cue, bool fromModel)
    {
        return { Kind::offer, CueOffer { std::move(cue), fromModel } };
    }
    static Step keepShown() { return { Kind::keepShown, std::nullopt }; }
    static Step goOn() { return { Kind::goOn, std::nullopt }; }
};

} // namespace

static bool alreadyShowing(const OpportunityState& state, const std::string& key, Date now)
{
    return state.cue && state.cue->lifecycle == CueLifecycle::displayed
        && state.cue->expiresAt > now && state.cue->deduplicationKey == key;
}

static Cue modelCue(const OpportunityState& state, Date now, IdentifierSource& ids,
    const ModelQuestion& question, std::string why, std::string key)
{
    return makeOfferedCue(state, now, ids, question.checkpoint, question.text, std::move(why),
        question.refs, std::move(key));
}

static Step quickPickStep(const CurrentRecord& record, bool force, Date now, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    // A quick pick counts only if it has a question and still matches the current record.
    if (!state.quickPick || !state.quickPick->question || !pickIsCurrent(record, *state.quickPick))
        return Step::goOn();
    // Unforced, a quick pick waits until nobody is speaking and quiet coaching is off.
    if (!force && (state.quietCoaching || state.activity != Activity::quiet))
        return Step::goOn();
    const QuickPick& pick = *state.quickPick;
    const ModelQuestion& question = *pick.question;
    // The pick's own key wins over the question's, so it is the pick's key that deduplicates
    // against the cue on screen.
    std::string key = pick.deduplicationKey ? *pick.deduplicationKey : question.deduplicationKey();
    if (!force && alreadyShowing(state, key, now))
        return Step::keepShown();
    // Here an empty reason is replaced too, unlike the analysis question below, which keeps an
    // empty one.
    std::string why = question.why && !question.why->empty()
        ? *question.why
        : std::string(defaultModelWhy.in(state.language));
    Cue cue = modelCue(state, now, ids, question, std::move(why), std::move(key));
    // The timing marks come from the pick, not from the question, so latency is measured for the
    // pick that delivered it.
    cue.inputEndUptime = pick.inputEndUptime;
    cue.candidateReadyUptime = pick.candidateReadyUptime;
    cue.inputFinalizedUptime = pick.inputFinalizedUptime;
    return Step::offering(std::move(cue), /*fromModel=*/true);
}

static Step insightQuestionStep(
    const CurrentRecord& record, bool force, Date now, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    const std::optional<InsightBundle> insights = currentInsights(record);
    if (!insights || !insights->question)
        return Step::goOn();
    const ModelQuestion& question = *insights->question;
    std::string key = question.deduplicationKey();
    // A key the consultant retired is never offered again, even when forced.
    if (state.retiredCueKeys.contains(key))
        return Step::goOn();
    if (!force && alreadyShowing(state, key, now))
        return Step::keepShown();
    // A model that wrote an empty reason chose to give none; only a missing one gets ours.
    std::string why
        = question.why ? *question.why : std::string(defaultModelWhy.in(state.language));
    Cue cue = modelCue(state, now, ids, question, std::move(why), std::move(key));
    cue.inputEndUptime = insights->inputEndUptime;
    cue.candidateReadyUptime = insights->candidateReadyUptime;
    cue.inputFinalizedUptime = insights->inputFinalizedUptime;
    return Step::offering(std::move(cue), /*fromModel=*/true);
}

static std::optional<CueOffer> localCoachStep(const CurrentRecord& record,
    std::optional<Checkpoint> focus, bool force, Date now, IdentifierSource& ids)
{
    std::optional<Cue> cue
        = LocalCoach::candidate(record, focus, /*explicitRequest=*/force, now, ids);
    if (!cue || (!force && alreadyShowing(record.state(), cue->deduplicationKey, now)))
        return std::nullopt;
    return CueOffer { std::move(*cue), false };
}

// A forced request is not held back by speech in progress or by quiet coaching. The copy is
// made only when it differs, since it copies every source.
static std::optional<CueOffer> forcedLocalCoachStep(
    const CurrentRecord& record, std::optional<Checkpoint> focus, Date now, IdentifierSource& ids)
{
    const OpportunityState& state = record.state();
    if (state.activity == Activity::quiet && !state.quietCoaching)
        return localCoachStep(record, focus, /*force=*/true, now, ids);
    // Only activity and quietCoaching differ, so the local coach judges the same sources as if the
    // room were quiet.
    OpportunityState quieted = state;
    quieted.activity = Activity::quiet;
    quieted.quietCoaching = false;
    return localCoachStep(CurrentRecord(quieted), focus, /*force=*/true, now, ids);
}

static std::optional<CueOffer> offerOf(Step step)
{
    // Both keepShown and goOn become nothing here; callers check for goOn first when the
    // difference matters.
    return step.kind == Step::Kind::offer ? std::move(step.offer) : std::nullopt;
}

std::optional<CueOffer> next(const OpportunityState& state, bool caughtUp, bool cloudActive,
    std::optional<Checkpoint> focus, bool force, Date now, IdentifierSource& ids)
{
    // A pinned cue holds the panel against every unforced request.
    if (!force && state.cue && state.cue->lifecycle == CueLifecycle::pinned)
        return std::nullopt;
    // Every step asks the one review state; nothing is computed before a step needs it.
    const CurrentRecord record(state);

    // With cloud coaching live the quick pick is tried first. If it keeps the shown cue, the rules
    // below are not consulted either.
    if (cloudActive) {
        Step pick = quickPickStep(record, force, now, ids);
        if (pick.kind != Step::Kind::goOn)
            return offerOf(std::move(pick));
    }

    if (!currentCallPlan(record)) {
        if (force) {
            // The analysis question is tried only in the active phase and once analysis has caught
            // up. Otherwise, or when no question is offered, the forced request falls to the local
            // coach.
            if (state.phase != ProcessingPhase::active || !caughtUp)
                return forcedLocalCoachStep(record, focus, now, ids);
            Step question = insightQuestionStep(record, force, now, ids);
            if (question.kind == Step::Kind::offer)
                return offerOf(std::move(question));
            return forcedLocalCoachStep(record, focus, now, ids);
        }
        // Unforced, the analysis question needs the same quiet conditions as a quick pick, plus
        // the active phase and caught-up analysis.
        if (!state.quietCoaching && state.phase == ProcessingPhase::active
            && state.activity == Activity::quiet && caughtUp) {
            Step question = insightQuestionStep(record, force, now, ids);
            if (question.kind != Step::Kind::goOn)
                return offerOf(std::move(question));
        }
    }

    // Reached only when a call plan is current, since a forced request without one returned above.
    if (force)
        return forcedLocalCoachStep(record, focus, now, ids);

    if (cloudActive) {
        // The cloud leads: locally only the follow-ups while it catches up, and afterwards only
        // a rule question about a sensitive decision without review.
        if (!caughtUp) {
            // The handoff follow-up is preferred over the duration estimate while the cloud is
            // behind.
            if (std::optional<Cue> handoff = LocalRules::handoffCandidate(record, now, ids))
                return CueOffer { std::move(*handoff), false };
            if (std::optional<Cue> duration
                = LocalRules::durationEstimateCandidate(record, now, ids))
                return CueOffer { std::move(*duration), false };
            return std::nullopt;
        }
        std::optional<Cue> rule = LocalRules::candidate(record, now, /*modelLeads=*/true, ids);
        if (!rule || alreadyShowing(state, rule->deduplicationKey, now))
            return std::nullopt;
        return CueOffer { std::move(*rule), false };
    }

    // The opening cue of the preparation stays up until a rule has something better.
    if (state.cue && state.cue->lifecycle == CueLifecycle::displayed && state.cue->expiresAt > now
        && state.cue->origin) {
        // A deleted opportunity keeps the opening cue and gets no rule question. Otherwise a rule
        // cue replaces it without the already-showing check.
        if (state.deleted)
            return std::nullopt;
        std::optional<Cue> rule = LocalRules::candidate(record, now, /*modelLeads=*/false, ids);
        if (!rule)
            return std::nullopt;
        return CueOffer { std::move(*rule), false };
    }
    // Last in the sequence: the local coach, unforced, which skips a question that is already
    // displayed.
    return localCoachStep(record, focus, /*force=*/false, now, ids);
}

} // namespace norvail::CueSelector
