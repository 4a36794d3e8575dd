/*
 * Re-checks the engine's lanes and its single cue against the current record after a change.
 * `revalidateLanes` clears a call plan or quick pick that no longer fits. `revalidateCue` removes
 * and retires a superseded cue, retracts one whose grounds lapsed, or marks an uncited cue
 * answered. Both take a `CurrentRecord` built over the same state, asserted in debug builds.
 */
#include "core/review/revalidation.h"

#include "core/review/coverage.h"
#include "core/review/current_record.h"
#include "core/review/local_rule_cues.h"
#include "core/review/quick_pick_currency.h"

#include <cassert>
#include <set>
#include <string>
#include <utility>

namespace norvail {

namespace {

// "id@revision" of every citation of a claim that a validated replace or withdraw proposal
// targets; a cue resting on one waits for that review.
std::set<std::string> revisionsUnderReview(const CurrentRecord& record)
{
    // Contest proposals are skipped, so only replace and withdraw proposals put a claim under
    // review, and only when they name a target claim id.
    std::set<std::string_view> targeted;
    for (const Proposal* proposal : record.validatedProposals()) {
        if (proposal->operation != ProposalOperation::contest && proposal->targetClaimID)
            targeted.insert(*proposal->targetClaimID);
    }
    std::set<std::string> keys;
    // With no targets there are no keys, and the scans of claims and proposals are skipped.
    if (targeted.empty())
        return keys;
    auto collect = [&](const Claim& claim) {
        if (targeted.contains(claim.id)) {
            for (const SourceRef& ref : claim.refs)
                keys.insert(sourceRevisionKey(ref.id, ref.revision));
        }
    };
    // Looks up targets among source-valid accepted claims and among queued proposal claims, so a
    // claim id found in both contributes the refs of both.
    for (const Claim* claim : record.sourceValidAccepted())
        collect(*claim);
    for (const Proposal& proposal : record.state().proposals)
        collect(proposal.claim);
    return keys;
}

bool mustRetract(const CurrentRecord& record, const Cue& cue, Date now)
{
    // Rebuilt on every call. A citation matches only on both id and revision: a cue ref to s1 at
    // revision 3 is not under review when the targeted claim cites s1 at revision 2.
    const std::set<std::string> underReview = revisionsUnderReview(record);
    for (const SourceRef& ref : cue.refs) {
        if (underReview.contains(sourceRevisionKey(ref.id, ref.revision)))
            return true;
    }
    if (!cue.refs.empty() && !record.supports(cue.refs))
        return true;
    // Written as !(expiresAt > now), so a cue that expires exactly at `now` is already retracted.
    return cue.generation != record.state().generation || !(cue.expiresAt > now);
}

} // namespace

void revalidateLanes(OpportunityState& state, const CurrentRecord& record)
{
    assert(&record.state() == &state && "the review state must be the record's own");
    // Checks only the plan's generation and the phase; the plan's content is not re-checked here.
    if (state.callPlan
        && (state.callPlan->generation != state.generation
            || state.phase != ProcessingPhase::active))
        state.callPlan.reset();
    // Drops the stored pick whole when any part of `pickIsCurrent` fails.
    if (state.quickPick && !pickIsCurrent(record, *state.quickPick))
        state.quickPick.reset();
}

void revalidateLanes(OpportunityState& state)
{
    revalidateLanes(state, CurrentRecord(state));
}

void revalidateCue(OpportunityState& state, const CurrentRecord& record, Date now)
{
    assert(&record.state() == &state && "the review state must be the record's own");
    if (!state.cue)
        return;
    // Supersession takes precedence over retraction. A superseded cue is removed outright and its
    // key retired, which also makes a quick-pick question with that key non-current.
    if (LocalRules::isSuperseded(*state.cue, record, std::nullopt)) {
        state.retiredCueKeys.insert(state.cue->deduplicationKey);
        state.cue.reset();
        return;
    }
    // A retracted cue stays stored with only its lifecycle changed, and its key is not retired.
    if (mustRetract(record, *state.cue, now)) {
        state.cue->lifecycle = CueLifecycle::retracted;
        return;
    }
    // Only cues with no citations can be answered by coverage; a cited cue that passed the checks
    // above is left as it is.
    if (!state.cue->refs.empty())
        return;
    // Judges coverage with draft claims counted. Anything short of sufficient leaves the lifecycle
    // unchanged.
    if (coverage(record, state.cue->checkpoint, CountedClaims::draft) == Coverage::sufficient) {
        state.cue->lifecycle = CueLifecycle::answered;
        state.retiredCueKeys.insert(state.cue->deduplicationKey);
    }
}

void revalidateCue(OpportunityState& state, Date now)
{
    revalidateCue(state, CurrentRecord(state), now);
}

} // namespace norvail
