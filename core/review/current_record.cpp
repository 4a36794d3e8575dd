#include "core/review/current_record.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace norvail {

namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view> {}(text);
    }
};
using IDSet = std::unordered_set<std::string_view, StringHash, std::equal_to<>>;

} // namespace

CurrentRecord::CurrentRecord(const OpportunityState& state)
    : m_state(&state)
    , m_latest(state)
{
    IDSet known;
    for (const Claim& claim : state.accepted) {
        if (state.supersededClaimIDs.contains(claim.id) || !m_latest.supports(claim.refs))
            continue;
        m_sourceValid.push_back(&claim);
        known.insert(claim.id);
    }
    for (const Proposal& proposal : state.proposals) {
        if (!m_latest.supports(proposal.claim.refs)
            || state.supersededClaimIDs.contains(proposal.claim.id))
            continue;
        const bool include = proposal.operation == ProposalOperation::add
            ? !proposal.targetClaimID.has_value()
            : proposal.targetClaimID.has_value() && known.contains(*proposal.targetClaimID);
        if (!include)
            continue;
        m_validated.push_back(&proposal);
        if (proposal.operation == ProposalOperation::add
            || proposal.operation == ProposalOperation::replace)
            known.insert(proposal.claim.id);
    }
    for (const Proposal* proposal : m_validated) {
        if (proposal->targetClaimID)
            m_targeted.insert(*proposal->targetClaimID);
    }
    for (const Claim* claim : m_sourceValid) {
        if (!m_targeted.contains(claim->id))
            m_currentAccepted.push_back(claim);
    }
    for (const Proposal* proposal : m_validated) {
        if (!m_targeted.contains(proposal->claim.id))
            m_currentProposals.push_back(proposal);
    }
}

void CurrentRecord::collectStaleRevisions() const
{
    m_staleCollected = true;
    const OpportunityState& state = *m_state;
    // Claim ids whose citations stop being premises: superseded ones, targets of validated
    // proposals and, unless contests are allowed, contested claims and the contests' own claims.
    IDSet blockedStrict(state.supersededClaimIDs.begin(), state.supersededClaimIDs.end());
    IDSet blockedAllowing = blockedStrict;
    for (const Proposal* proposal : m_validated) {
        const bool contest = proposal->operation == ProposalOperation::contest;
        if (proposal->targetClaimID) {
            blockedStrict.insert(*proposal->targetClaimID);
            if (!contest)
                blockedAllowing.insert(*proposal->targetClaimID);
        }
        if (contest)
            blockedStrict.insert(proposal->claim.id);
    }
    auto insert = [](const std::vector<SourceRef>& refs, Revisions& into) {
        for (const SourceRef& ref : refs)
            into.insert(Revision { ref.id, ref.revision });
    };
    auto collect = [&](const Claim& claim) {
        if (blockedStrict.contains(claim.id))
            insert(claim.refs, m_staleStrict);
        if (blockedAllowing.contains(claim.id))
            insert(claim.refs, m_staleAllowingContests);
    };
    if (!blockedStrict.empty()) {
        for (const Claim& claim : state.accepted)
            collect(claim);
        for (const Proposal& proposal : state.proposals)
            collect(proposal.claim);
    }
    if (state.withdrawnPremiseRefs) {
        for (const SourceRef& ref : *state.withdrawnPremiseRefs) {
            m_staleStrict.insert(Revision { ref.id, ref.revision });
            m_staleAllowingContests.insert(Revision { ref.id, ref.revision });
        }
    }
}

bool CurrentRecord::premisesCurrent(const std::vector<SourceRef>& refs, bool allowContested) const
{
    if (refs.empty())
        return true;
    if (!m_latest.supports(refs))
        return false;
    if (!m_staleCollected)
        collectStaleRevisions();
    const Revisions& stale = allowContested ? m_staleAllowingContests : m_staleStrict;
    if (stale.empty())
        return true;
    return std::none_of(refs.begin(), refs.end(), [&stale](const SourceRef& ref) {
        return stale.contains(Revision { ref.id, ref.revision });
    });
}

std::vector<const Claim*> CurrentRecord::draftClaims() const
{
    IDSet replaced;
    for (const Proposal* proposal : m_currentProposals) {
        if (proposal->targetClaimID)
            replaced.insert(*proposal->targetClaimID);
    }
    std::vector<const Claim*> claims;
    for (const Claim* claim : m_currentAccepted) {
        if (!replaced.contains(claim->id))
            claims.push_back(claim);
    }
    for (const Proposal* proposal : m_currentProposals) {
        if (proposal->operation == ProposalOperation::add
            || proposal->operation == ProposalOperation::replace)
            claims.push_back(&proposal->claim);
    }
    return claims;
}

namespace {

template <typename T> std::vector<T> copies(const std::vector<const T*>& values)
{
    std::vector<T> out;
    out.reserve(values.size());
    for (const T* value : values)
        out.push_back(*value);
    return out;
}

} // namespace

bool supports(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    if (refs.empty())
        return false;
    return LatestSourceIndex(state).supports(refs);
}

std::vector<Claim> sourceValidAccepted(const OpportunityState& state)
{
    const LatestSourceIndex index(state);
    std::vector<Claim> claims;
    for (const Claim& claim : state.accepted) {
        if (!state.supersededClaimIDs.contains(claim.id) && index.supports(claim.refs))
            claims.push_back(claim);
    }
    return claims;
}

std::vector<Proposal> validatedProposals(const OpportunityState& state)
{
    return copies(CurrentRecord(state).validatedProposals());
}

std::vector<Claim> currentAccepted(const OpportunityState& state)
{
    return copies(CurrentRecord(state).currentAccepted());
}

std::vector<Proposal> currentProposals(const OpportunityState& state)
{
    return copies(CurrentRecord(state).currentProposals());
}

std::vector<Claim> draftClaims(const OpportunityState& state)
{
    return copies(CurrentRecord(state).draftClaims());
}

std::set<std::string> ancestors(const OpportunityState& state, const Proposal& proposal)
{
    std::set<std::string> chain;
    std::optional<std::string> next = proposal.targetClaimID;
    while (next) {
        if (!chain.insert(*next).second)
            break;
        const auto link = std::find_if(state.proposals.begin(), state.proposals.end(),
            [&next](const Proposal& candidate) { return candidate.claim.id == *next; });
        if (link == state.proposals.end())
            break;
        next = link->targetClaimID;
    }
    return chain;
}

bool premisesCurrent(
    const OpportunityState& state, const std::vector<SourceRef>& refs, bool allowContested)
{
    if (refs.empty())
        return true;
    if (!supports(state, refs))
        return false;
    return CurrentRecord(state).premisesCurrent(refs, allowContested);
}

bool hasCurrentPremises(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return premisesCurrent(state, refs, false);
}

bool hasQuestionPremises(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return premisesCurrent(state, refs, true);
}

} // namespace norvail
