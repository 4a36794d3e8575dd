#pragma once

#include "core/record/opportunity_state.h"

#include <optional>
#include <string>

namespace norvail {

// A proposal, made against the state's current generation and revisions, of a new unreviewed
// claim whose text is exactly the quote of its one citation: revision 1, attribution unknown,
// not sufficient.
[[nodiscard]] Proposal quotedProposal(const OpportunityState& state, std::string id,
    std::string claimID, Checkpoint checkpoint, SourceRef ref,
    ProposalOperation operation = ProposalOperation::add,
    std::optional<std::string> targetClaimID = std::nullopt);

} // namespace norvail
