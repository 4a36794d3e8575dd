/*
 * Admits model proposals, which are claims quoting the call that wait in state.proposals for
 * review, and carries out the consultant's decisions on them. Admission first checks ownership,
 * generation and phase. It then drops repeats of decided or identical proposals as noOp, and
 * demands unused ids, unchanged base revisions, a verbatim supported quote and a standing target
 * before appending and raising the working revision. Review commands look proposals up by id, and
 * by revision where the consultant acted on one version, so a proposal changed since then is
 * refused as staleSelection. Reject and ResolveConflict also mark the cited quotes as reviewed in
 * the plan and notes, so turned-down material does not resurface.
 */
#include "core/engine/engine_commands_detail.h"

#include "core/record/conflict_review_note.h"
#include "core/record/quote_limit.h"
#include "core/review/current_record.h"
#include "core/review/proposal_acceptance.h"
#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

namespace norvail::detail {

// Limit on a conflict resolution's reason, counted in graphemes after normalization.
static constexpr std::size_t maxReasonCharacters = 2'000;

// Matches the id at any revision; Reject uses it, since turning down any version of a proposal
// ends it.
static Proposal* findProposal(OpportunityState& state, std::string_view id)
{
    const auto found = std::ranges::find(state.proposals, id, &Proposal::id);
    return found == state.proposals.end() ? nullptr : &*found;
}

// Needs both id and revision, so a proposal revised after the consultant saw it is not found.
static Proposal* findProposal(OpportunityState& state, std::string_view id, std::int64_t revision)
{
    const auto found = std::ranges::find_if(state.proposals, [&](const Proposal& proposal) {
        return proposal.id == id && proposal.revision == revision;
    });
    return found == state.proposals.end() ? nullptr : &*found;
}

// A replace, contest or withdraw must aim at a claim that still stands, or at the claim of a
// pending add or replace that does.
static bool targetStands(const CurrentRecord& record, std::string_view target)
{
    const bool accepted = std::ranges::any_of(
        record.sourceValidAccepted(), [&](const Claim* claim) { return claim->id == target; });
    // A pending contest's claim is not a valid target; only pending add and replace proposals put
    // a claim forward.
    return accepted
        || std::ranges::any_of(record.validatedProposals(), [&](const Proposal* proposal) {
               const bool proposesClaim = proposal->operation == ProposalOperation::add
                   || proposal->operation == ProposalOperation::replace;
               return proposesClaim && proposal->claim.id == target;
           });
}

static void markReviewedInPlan(OpportunityState& state, const std::vector<SourceRef>& refs)
{
    // Without a call plan, only the notes are marked.
    if (state.callPlan)
        state.callPlan->reviewedRefs.insert(refs.begin(), refs.end());
}

Outcome apply(Context& context, const commands::Proposal& command)
{
    OpportunityState& state = context.state;
    const Proposal& proposal = command.proposal;
    const Claim& claim = proposal.claim;
    const bool callOpen
        = state.phase == ProcessingPhase::active || state.phase == ProcessingPhase::finalizing;
    if (proposal.opportunityID != state.id || proposal.generation != state.generation || !callOpen)
        refuse(EngineError::Kind::unauthorized);

    // A model may propose the same thing again in a later analysis; a decided one stays decided.
    if (state.rejectedProposalIDs.contains(proposal.id)
        || state.acceptedProposalIDs.contains(proposal.id)
        || std::ranges::find(state.proposals, proposal) != state.proposals.end())
        return Outcome::noOp;

    // An identical proposal already returned noOp above, so a match here is a different proposal
    // reusing an id. The check also fails when the claim id is already used by a pending proposal
    // or an accepted claim.
    const bool collides = std::ranges::any_of(state.proposals, [&](const Proposal& known) {
        return known.id == proposal.id || known.claim.id == claim.id;
    }) || std::ranges::any_of(state.accepted, [&](const Claim& known) {
        return known.id == claim.id;
    });
    // Any change to the record since the proposal was computed, even another proposal being added,
    // makes it stale.
    if (collides || proposal.baseAcceptedRevision != state.acceptedRevision
        || proposal.baseWorkingRevision != state.workingRevision)
        refuse(EngineError::Kind::staleProposal);

    const CurrentRecord record = context.review();
    // The claim is a verbatim quote of what was said, never a paraphrase.
    const bool quoted = std::ranges::any_of(
        claim.refs, [&](const SourceRef& ref) { return ref.quote == claim.text; });
    if (!record.supports(claim.refs) || !quoted || graphemeCount(claim.text) > maxQuoteCharacters)
        refuse(EngineError::Kind::invalidSource);

    // An add must name no target. Replace, contest and withdraw must name one that still stands.
    const bool targetHolds = proposal.operation == ProposalOperation::add
        ? !proposal.targetClaimID
        : proposal.targetClaimID && targetStands(record, *proposal.targetClaimID);
    if (!targetHolds)
        refuse(EngineError::Kind::staleProposal);

    // The working revision rises, so any further proposal computed on the old revision now fails
    // the base check unless it is rebased as ProposalBatch does.
    state.proposals.push_back(proposal);
    ++state.workingRevision;
    // Each cited source revision is recorded as used by the proposal.
    for (const SourceRef& ref : claim.refs)
        state.appliedInputIDs.insert(sourceRevisionKey(ref.id, ref.revision));
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::ProposalBatch& command)
{
    OpportunityState& state = context.state;
    // The whole batch is checked once against the current counters before any member is sent.
    const bool current = std::ranges::all_of(command.proposals, [&](const Proposal& proposal) {
        return proposal.baseAcceptedRevision == state.acceptedRevision
            && proposal.baseWorkingRevision == state.workingRevision;
    });
    if (!current)
        refuse(EngineError::Kind::staleProposal);
    // All were computed on one record; each added one raises the working revision the next is
    // checked against, so each is rebased on the record as the batch has left it.
    for (const Proposal& proposal : command.proposals) {
        commands::Proposal inner { proposal };
        inner.proposal.baseWorkingRevision = state.workingRevision;
        // Example: three proposals on working revision 7. The first is applied and raises it to 8,
        // so the second is sent with base 8. A member that ends as noOp leaves the revision as it
        // was for the next one.
        context.send(std::move(inner));
    }
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Accept& command)
{
    OpportunityState& state = context.state;
    const Proposal* proposal = findProposal(state, command.proposalID, command.revision);
    if (!proposal)
        refuse(EngineError::Kind::staleSelection);
    // The proposal is accepted as a group of one, through the same routine AcceptGroup uses.
    accept(state, { *proposal });
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::AcceptGroup& command)
{
    // The group is passed to accept as given, with no lookup here.
    accept(context.state, command.group.proposals);
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::Reject& command)
{
    OpportunityState& state = context.state;
    const Proposal* proposal = findProposal(state, command.proposalID);
    if (!proposal)
        refuse(EngineError::Kind::staleSelection);
    // What the consultant turned down must not come back through the plan or the notes.
    const std::vector<SourceRef> refs = proposal->claim.refs;
    markReviewedInPlan(state, refs);
    markReviewedInNotes(state, refs);
    removeProposal(state, command.proposalID);
    // Recording the id turns a later identical proposal from a new analysis into a noOp.
    state.rejectedProposalIDs.insert(command.proposalID);
    ++state.workingRevision;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::ReviseProposal& command)
{
    OpportunityState& state = context.state;
    Proposal* proposal = findProposal(state, command.proposalID, command.revision);
    // A proposal whose quotes the record no longer supports is treated as stale and cannot be
    // revised.
    if (!proposal || !supports(state, proposal->claim.refs))
        refuse(EngineError::Kind::staleSelection);
    // Both revisions rise, so an Accept aimed at the earlier version is refused as staleSelection.
    ++proposal->revision;
    ++proposal->claim.revision;
    proposal->claim.attribution = command.attribution;
    proposal->claim.sufficient = command.sufficient;
    ++state.workingRevision;
    return Outcome::applied;
}

// The contest's own quotes, then those of the claim it contests (looked up among the pending
// proposals' claims first, then the accepted ones).
static std::vector<SourceRef> conflictCitations(
    const OpportunityState& state, const Proposal& contest)
{
    std::vector<SourceRef> refs = contest.claim.refs;
    if (!contest.targetClaimID)
        return refs;
    const std::string& target = *contest.targetClaimID;
    // Pending claims are searched before accepted ones, and the first matching id ends the search;
    // an unknown target adds nothing.
    for (const Proposal& proposal : state.proposals) {
        if (proposal.claim.id == target) {
            refs.insert(refs.end(), proposal.claim.refs.begin(), proposal.claim.refs.end());
            return refs;
        }
    }
    for (const Claim& claim : state.accepted) {
        if (claim.id == target) {
            refs.insert(refs.end(), claim.refs.begin(), claim.refs.end());
            return refs;
        }
    }
    return refs;
}

static bool citesRevisionOf(
    const std::vector<SourceRef>& refs, const std::vector<SourceRef>& others)
{
    // Compares source id and revision only; the quoted text is ignored.
    return std::ranges::any_of(refs, [&](const SourceRef& ref) {
        return std::ranges::any_of(others, [&](const SourceRef& other) {
            return other.id == ref.id && other.revision == ref.revision;
        });
    });
}

Outcome apply(Context& context, const commands::ResolveConflict& command)
{
    OpportunityState& state = context.state;
    const std::string reason = normalizedText(command.reason);
    // Counted as passed: the note keeps the reason untrimmed.
    if (isBlank(reason) || graphemeCount(reason) > maxReasonCharacters)
        refuse(EngineError::Kind::staleSelection);
    // Only a contest can be resolved, and only at the revision the consultant saw.
    const auto found = std::ranges::find_if(state.proposals, [&](const Proposal& proposal) {
        return proposal.id == command.proposalID && proposal.revision == command.revision
            && proposal.operation == ProposalOperation::contest;
    });
    if (found == state.proposals.end())
        refuse(EngineError::Kind::staleSelection);
    {
        const CurrentRecord record = context.review();
        // It must also still be current in the reviewed record, compared by value.
        const bool current = std::ranges::any_of(record.currentProposals(),
            [&](const Proposal* proposal) { return *proposal == *found; });
        if (!current)
            refuse(EngineError::Kind::staleSelection);
    }

    const std::vector<SourceRef> refs = conflictCitations(state, *found);
    // An automatic cue that is displayed or pinned and cites any source revision involved in the
    // conflict is retracted, and its key is retired.
    if (state.cue && !state.cue->manual.value_or(false)
        && (state.cue->lifecycle == CueLifecycle::displayed
            || state.cue->lifecycle == CueLifecycle::pinned)
        && citesRevisionOf(state.cue->refs, refs)) {
        state.cue->lifecycle = CueLifecycle::retracted;
        state.retiredCueKeys.insert(state.cue->deduplicationKey);
    }
    markReviewedInPlan(state, refs);
    markReviewedInNotes(state, refs);

    if (command.preferNew) {
        // Still a proposal: the new claim waits for the consultant's acceptance.
        found->operation = ProposalOperation::replace;
        // The revision rises, so selections made before the resolution are stale.
        ++found->revision;
    } else {
        // Choosing the old claim discards the contest and remembers it as rejected.
        removeProposal(state, command.proposalID);
        state.rejectedProposalIDs.insert(command.proposalID);
    }

    // A finalized note source at revision 1 with a fresh identifier records the reason whichever
    // side was chosen.
    Source note = makeSource(state.id, 1, std::string(conflictReviewNotePrefix) + reason,
        Channel::note, SourceFinality::finalized, context.now(), context.newIdentifier());
    note.origin = SourceOrigin::conflictReview;
    state.sources.push_back(std::move(note));
    // One raise covers the whole resolution, including the note.
    ++state.workingRevision;
    return Outcome::applied;
}

} // namespace norvail::detail
