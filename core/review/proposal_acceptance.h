#pragma once

#include "core/record/claim.h"
#include "core/record/opportunity_state.h"

#include <string_view>
#include <vector>

// The engine's acceptance step: the only way a claim enters the confirmed record. It works on
// the engine's copy of the record, which is discarded when a check fails.
namespace norvail {

// Accepts `proposals` together. Every check runs before the first change, so a refusal leaves
// `state` untouched: an empty list, a repeated id or a proposal that is not field for field a
// current proposal is `staleSelection`; a contest, or two proposals whose replacement chains
// share a claim, is `conflictRequiresReview`. On success the claims are appended (except
// withdrawals), the chains behind them superseded and their citations withdrawn as premises,
// the settled proposals leave the queue, both revisions rise by one and the remaining
// proposals are rebased on them. Throws `EngineError`.
void accept(OpportunityState& state, const std::vector<Proposal>& proposals);

// Removes every proposal with this id; the others keep their order.
void removeProposal(OpportunityState& state, std::string_view proposalID);

} // namespace norvail
