#include "core/record/claim_json.h"

namespace norvail {

Claim JSONCoder<Claim>::decode(const Json& value)
{
    Claim claim;
    claim.id = field<std::string>(value, "id");
    claim.revision = field<std::int64_t>(value, "revision");
    claim.checkpoint = field<Checkpoint>(value, "checkpoint");
    claim.text = field<std::string>(value, "text");
    claim.refs = field<std::vector<SourceRef>>(value, "refs");
    claim.attribution = field<Attribution>(value, "attribution");
    claim.sufficient = field<bool>(value, "sufficient");
    return claim;
}

Json JSONCoder<Claim>::encode(const Claim& claim)
{
    Json out = Json::object();
    put(out, "id", claim.id);
    put(out, "revision", claim.revision);
    put(out, "checkpoint", claim.checkpoint);
    put(out, "text", claim.text);
    put(out, "refs", claim.refs);
    put(out, "attribution", claim.attribution);
    put(out, "sufficient", claim.sufficient);
    return out;
}

Proposal JSONCoder<Proposal>::decode(const Json& value)
{
    Proposal proposal;
    proposal.id = field<std::string>(value, "id");
    proposal.revision = field<std::int64_t>(value, "revision");
    proposal.opportunityID = field<std::string>(value, "opportunityID");
    proposal.generation = field<std::string>(value, "generation");
    proposal.baseAcceptedRevision = field<std::int64_t>(value, "baseAcceptedRevision");
    proposal.baseWorkingRevision = field<std::int64_t>(value, "baseWorkingRevision");
    proposal.operation = field<ProposalOperation>(value, "operation");
    proposal.claim = field<Claim>(value, "claim");
    proposal.targetClaimID = optionalField<std::string>(value, "targetClaimID");
    return proposal;
}

Json JSONCoder<Proposal>::encode(const Proposal& proposal)
{
    Json out = Json::object();
    put(out, "id", proposal.id);
    put(out, "revision", proposal.revision);
    put(out, "opportunityID", proposal.opportunityID);
    put(out, "generation", proposal.generation);
    put(out, "baseAcceptedRevision", proposal.baseAcceptedRevision);
    put(out, "baseWorkingRevision", proposal.baseWorkingRevision);
    put(out, "operation", proposal.operation);
    put(out, "claim", proposal.claim);
    put(out, "targetClaimID", proposal.targetClaimID);
    return out;
}

ReviewGroup JSONCoder<ReviewGroup>::decode(const Json& value)
{
    return ReviewGroup { field<std::vector<Proposal>>(value, "proposals") };
}

Json JSONCoder<ReviewGroup>::encode(const ReviewGroup& group)
{
    Json out = Json::object();
    put(out, "proposals", group.proposals);
    return out;
}

} // namespace norvail
