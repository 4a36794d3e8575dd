/*
 * Validates a batch of proposals against the current record and, only if every check passes, folds
 * them into the accepted record. `check` makes every refusal and also gathers the claim ids behind
 * each proposal; `accept` then treats those ids as superseded. `accept` appends the claims,
 * withdraws the citations of superseded claims, prunes the queue and rebases the remaining
 * proposals on the new revisions. `removeProposal` drops a proposal by id without touching
 * revisions.
 */
#include "core/review/proposal_acceptance.h"

#include "core/record/engine_error.h"
#include "core/review/current_record.h"

#include <algorithm>
#include <set>
#include <string>

namespace norvail {

namespace {

// Throws before any change to `state`. The only output is `chains`, which collects the ancestors
// of every proposal so the caller can supersede them.
void check(const OpportunityState& state, const std::vector<Proposal>& proposals,
    std::set<std::string>& chains)
{
    if (proposals.empty())
        throw EngineError(EngineError::Kind::staleSelection);
    // These are string_views into the proposals' own ids and stay valid while `proposals` lives. A
    // repeated insert returns false, so ids {a, b, a} fail on the third.
    std::set<std::string_view> ids;
    for (const Proposal& proposal : proposals) {
        if (!ids.insert(proposal.id).second)
            throw EngineError(EngineError::Kind::staleSelection);
    }
    const CurrentRecord record(state);
    const std::vector<const Proposal*>& current = record.currentProposals();
    for (const Proposal& proposal : proposals) {
        // Uses whole-value equality, so a listed proposal that differs in any field from the
        // stored one, such as a base revision, is stale.
        const bool isCurrent = std::any_of(current.begin(), current.end(),
            [&proposal](const Proposal* stored) { return *stored == proposal; });
        if (!isCurrent)
            throw EngineError(EngineError::Kind::staleSelection);
    }
    for (const Proposal& proposal : proposals) {
        if (proposal.operation == ProposalOperation::contest)
            throw EngineError(EngineError::Kind::conflictRequiresReview);
    }
    // Chains must be disjoint across the batch. If proposals A and B both trace back to claim c,
    // the second one seen throws and nothing is changed.
    for (const Proposal& proposal : proposals) {
        const std::set<std::string> chain = ancestors(state, proposal);
        for (const std::string& id : chain) {
            if (chains.contains(id))
                throw EngineError(EngineError::Kind::conflictRequiresReview);
        }
        chains.insert(chain.begin(), chain.end());
    }
}

} // namespace

void accept(OpportunityState& state, const std::vector<Proposal>& proposals)
{
    std::set<std::string> superseded;
    check(state, proposals, superseded);

    for (const Proposal& proposal : proposals) {
        state.acceptedProposalIDs.insert(proposal.id);
        // A withdrawal records its id as accepted but adds no claim; its only effect comes through
        // the superseded chain.
        if (proposal.operation != ProposalOperation::withdraw)
            state.accepted.push_back(proposal.claim);
    }

    // Extends any existing withdrawn set rather than replacing it; when the optional is absent,
    // the set starts empty.
    std::set<SourceRef> withdrawn = state.withdrawnPremiseRefs.value_or(std::set<SourceRef> {});
    for (const Claim& claim : state.accepted) {
        if (superseded.contains(claim.id))
            withdrawn.insert(claim.refs.begin(), claim.refs.end());
    }
    // Queued proposals are scanned too, so the citations of a superseded claim that exists only in
    // the queue are also withdrawn.
    for (const Proposal& proposal : state.proposals) {
        if (superseded.contains(proposal.claim.id))
            withdrawn.insert(proposal.claim.refs.begin(), proposal.claim.refs.end());
    }
    state.withdrawnPremiseRefs = std::move(withdrawn);

    state.supersededClaimIDs.insert(superseded.begin(), superseded.end());

    std::set<std::string> settled;
    for (const Proposal& proposal : proposals)
        settled.insert(proposal.id);
    // Removes the accepted proposals and any queued proposal whose own claim was just superseded.
    std::erase_if(state.proposals, [&](const Proposal& proposal) {
        return superseded.contains(proposal.claim.id) || settled.contains(proposal.id);
    });

    // Both revisions rise after pruning, and every surviving proposal is rebased on them: with
    // revisions 4 and 9, the survivors are rebased on 5 and 10.
    state.acceptedRevision += 1;
    state.workingRevision += 1;
    for (Proposal& proposal : state.proposals) {
        proposal.baseAcceptedRevision = state.acceptedRevision;
        proposal.baseWorkingRevision = state.workingRevision;
    }
}

// Erases every entry with this id. No revision changes, and an unknown id does nothing.
void removeProposal(OpportunityState& state, std::string_view proposalID)
{
    std::erase_if(state.proposals,
        [proposalID](const Proposal& proposal) { return proposal.id == proposalID; });
}

} // namespace norvail
