/*
 * Builds a proposal whose claim text is its citation's quote, stamped with the state's id,
 * generation and both revisions.
 */
#include "core/record/quoted_proposal.h"

#include <utility>

namespace norvail {

Proposal quotedProposal(const OpportunityState& state, std::string id, std::string claimID,
    Checkpoint checkpoint, SourceRef ref, ProposalOperation operation,
    std::optional<std::string> targetClaimID)
{
    Proposal proposal;
    proposal.id = std::move(id);
    proposal.revision = 1;
    proposal.opportunityID = state.id;
    proposal.generation = state.generation;
    proposal.baseAcceptedRevision = state.acceptedRevision;
    proposal.baseWorkingRevision = state.workingRevision;
    proposal.operation = operation;
    // The quote is copied before ref is moved into refs below. Reading ref.quote after that move
    // would see a moved-from string.
    std::string text = ref.quote;
    proposal.claim = Claim { .id = std::move(claimID),
        .revision = 1,
        .checkpoint = checkpoint,
        .text = std::move(text),
        .refs = { std::move(ref) },
        .attribution = Attribution::unknown,
        .sufficient = false };
    // Stays absent unless the caller names a target; the default add operation passes none.
    proposal.targetClaimID = std::move(targetClaimID);
    return proposal;
}

} // namespace norvail
