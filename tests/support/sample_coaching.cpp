#include "tests/support/sample_coaching.h"

#include "core/json/json_coding.h"
#include "tests/support/sample_record.h"

#include <utility>

namespace norvail::test {

static SourceRef groundedNote(OpportunityState& state, const std::string& id)
{
    const std::string text = "Evidence noted for " + id + ".";
    state.sources.insert(state.sources.begin(), noteSource(id, text));
    return ref(id, 1, text);
}

void setCoverage(OpportunityState& state, Checkpoint checkpoint, Coverage coverage)
{
    if (coverage == Coverage::missing)
        return;
    const std::string name(rawValue(checkpoint));
    const SourceRef evidence = groundedNote(state, "NOTE-" + name);
    const std::string claimID = "CLAIM-" + name;
    state.accepted.push_back(
        claim(claimID, checkpoint, { evidence }, Attribution::customerReport, coverage == Coverage::sufficient));
    if (coverage == Coverage::disputed)
        state.proposals.push_back(
            proposal("CONTEST-" + name, ProposalOperation::contest, claim("CONTRA-" + name, checkpoint, { evidence }), claimID));
}

void addPendingProposal(OpportunityState& state, std::string id, Checkpoint checkpoint)
{
    const SourceRef evidence = groundedNote(state, "NOTE-" + id);
    state.proposals.push_back(proposal(id, ProposalOperation::add, claim("CLAIM-" + id, checkpoint, { evidence })));
}

}  // namespace norvail::test
