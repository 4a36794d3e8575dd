/*
 * Computes the current view of one OpportunityState's claims and proposals. Each derived piece is
 * built on first use and then kept: the latest-source index, the claim review and the stale
 * premise revisions. CurrentRecord holds only a pointer to the state, so the state must outlive it
 * and stay unchanged while it is queried. The free functions wrap a fresh CurrentRecord per call
 * and copy out what they return.
 */
#include "core/review/current_record.h"

#include "core/text/text_hash.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

namespace norvail {

namespace {

using IDSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;

// One source revision named by a citation; the quote does not matter here.
struct Revision {
    // A view into the citing ref's own id string, so a stored Revision relies on that string
    // outliving the set.
    std::string_view id;
    std::int64_t revision;
    friend bool operator==(const Revision&, const Revision&) = default;
};

struct RevisionHash {
    std::size_t operator()(const Revision& key) const noexcept
    {
        // The revision's hash is multiplied before the xor, spreading it over the bits instead of
        // xoring it raw into the id's hash.
        return std::hash<std::string_view> {}(key.id)
            ^ (std::hash<std::int64_t> {}(key.revision) * 0x9e3779b97f4a7c15ULL);
    }
};
using Revisions = std::unordered_set<Revision, RevisionHash>;

// Dereferences each pointer into an owned value, because the pointer lists live in the cache of a
// record that dies when the free function returns.
template <typename T> std::vector<T> copies(const std::vector<const T*>& values)
{
    std::vector<T> out;
    out.reserve(values.size());
    for (const T* value : values)
        out.push_back(*value);
    return out;
}

} // namespace

// Which claims stand and which proposals wait, each list in stored order.
struct CurrentRecord::ClaimReview {
    // Accepted claims that are not superseded and whose quotes the latest sources still support.
    std::vector<const Claim*> sourceValid;
    // Grounded, unsuperseded proposals that pass the target rule, in stored order.
    std::vector<const Proposal*> validated;
    std::vector<const Claim*> currentAccepted;
    std::vector<const Proposal*> currentProposals;
    // Owns its strings. isTargeted looks them up by string_view through the transparent hash and
    // equality.
    std::unordered_set<std::string, TextHash, std::equal_to<>> targeted;
};

// The source revisions that stop a premise, with contests blocking and without.
struct CurrentRecord::StaleRevisions {
    // Revisions that stop a premise when contests are refused. This also covers the quotes of
    // contested claims and of contests' own claims.
    Revisions strict;
    // Only revisions of superseded claims, of targets of non-contest proposals, and of withdrawn
    // refs.
    Revisions allowingContests;
};

// Builds nothing yet; the index and both reviews are created by the first query that needs them.
CurrentRecord::CurrentRecord(const OpportunityState& state)
    : m_state(&state)
{
}

CurrentRecord::CurrentRecord(
    const OpportunityState& state, std::shared_ptr<const LatestSourceIndex> latest)
    : m_state(&state)
    , m_latest(std::move(latest))
{
    // A supplied index must be built from this very state and still be current, or every query
    // would answer for a different record.
    assert(m_latest && &m_latest->state() == &state && m_latest->isCurrent()
        && "the index must be the state's own and current");
}

// Defaulted here, where ClaimReview and StaleRevisions are complete types, because destroying the
// unique_ptr caches needs their full definitions.
CurrentRecord::CurrentRecord(CurrentRecord&&) noexcept = default;
CurrentRecord& CurrentRecord::operator=(CurrentRecord&&) noexcept = default;
CurrentRecord::~CurrentRecord() = default;

const LatestSourceIndex& CurrentRecord::latest() const
{
    // Built once on first need and kept in the shared pointer, so all later queries reuse one
    // index.
    if (!m_latest)
        m_latest = std::make_shared<const LatestSourceIndex>(*m_state);
    return *m_latest;
}

const CurrentRecord::ClaimReview& CurrentRecord::claims() const
{
    if (m_claims)
        return *m_claims;
    const OpportunityState& state = *m_state;
    auto review = std::make_unique<ClaimReview>();
    IDSet known;
    // Accepted claims go first. Their ids seed known so that proposals can target them.
    for (const Claim& claim : state.accepted) {
        if (state.supersededClaimIDs.contains(claim.id) || !latest().supports(claim.refs))
            continue;
        review->sourceValid.push_back(&claim);
        known.insert(claim.id);
    }
    for (const Proposal& proposal : state.proposals) {
        if (!latest().supports(proposal.claim.refs)
            || state.supersededClaimIDs.contains(proposal.claim.id))
            continue;
        // An add must name no target. A replace or contest must target a known claim: an accepted
        // one, or one added or replaced by an earlier proposal. For example, if P1 adds c2 and P2
        // replaces c2 with c3, P2 passes only because P1 comes first in stored order.
        const bool include = proposal.operation == ProposalOperation::add
            ? !proposal.targetClaimID.has_value()
            : proposal.targetClaimID.has_value() && known.contains(*proposal.targetClaimID);
        if (!include)
            continue;
        review->validated.push_back(&proposal);
        // A contest does not add its own claim to known, so no later proposal can target a
        // contest's claim.
        if (proposal.operation == ProposalOperation::add
            || proposal.operation == ProposalOperation::replace)
            known.insert(proposal.claim.id);
    }
    for (const Proposal* proposal : review->validated) {
        if (proposal->targetClaimID)
            review->targeted.insert(*proposal->targetClaimID);
    }
    // A separate pass is needed because targets are known only after all proposals are read. For
    // example, accepted c1 drops out once a validated proposal replaces it.
    for (const Claim* claim : review->sourceValid) {
        if (!review->targeted.contains(claim->id))
            review->currentAccepted.push_back(claim);
    }
    // A proposal whose claim a later validated proposal targets is no longer current. With P1 and
    // P2 above, P1 leaves and P2 stays.
    for (const Proposal* proposal : review->validated) {
        if (!review->targeted.contains(proposal->claim.id))
            review->currentProposals.push_back(proposal);
    }
    m_claims = std::move(review);
    return *m_claims;
}

const CurrentRecord::StaleRevisions& CurrentRecord::stale() const
{
    if (m_stale)
        return *m_stale;
    const OpportunityState& state = *m_state;
    auto stale = std::make_unique<StaleRevisions>();
    // Claim ids whose citations stop being premises: superseded ones, targets of validated
    // proposals and, unless contests are allowed, contested claims and the contests' own claims.
    IDSet blockedStrict(state.supersededClaimIDs.begin(), state.supersededClaimIDs.end());
    // Both modes start from the superseded ids.
    IDSet blockedAllowing = blockedStrict;
    for (const Proposal* proposal : validatedProposals()) {
        const bool contest = proposal->operation == ProposalOperation::contest;
        if (proposal->targetClaimID) {
            // When contests are refused, every target is blocked. When they are allowed, only
            // non-contest targets are, so a contested claim's quotes still count in that mode.
            blockedStrict.insert(*proposal->targetClaimID);
            if (!contest)
                blockedAllowing.insert(*proposal->targetClaimID);
        }
        // With contests refused, a contest's own claim is blocked as well.
        if (contest)
            blockedStrict.insert(proposal->claim.id);
    }
    auto insert = [](const std::vector<SourceRef>& refs, Revisions& into) {
        for (const SourceRef& ref : refs)
            into.insert(Revision { ref.id, ref.revision });
    };
    auto collect = [&](const Claim& claim) {
        if (blockedStrict.contains(claim.id))
            insert(claim.refs, stale->strict);
        if (blockedAllowing.contains(claim.id))
            insert(claim.refs, stale->allowingContests);
    };
    // With nothing blocked, no claim scan is needed; withdrawn refs are still added below.
    if (!blockedStrict.empty()) {
        for (const Claim& claim : state.accepted)
            collect(claim);
        for (const Proposal& proposal : state.proposals)
            collect(proposal.claim);
    }
    // Withdrawn premise refs stop a premise in both modes.
    if (state.withdrawnPremiseRefs) {
        for (const SourceRef& ref : *state.withdrawnPremiseRefs) {
            stale->strict.insert(Revision { ref.id, ref.revision });
            stale->allowingContests.insert(Revision { ref.id, ref.revision });
        }
    }
    m_stale = std::move(stale);
    return *m_stale;
}

bool CurrentRecord::premisesCurrent(
    const std::vector<SourceRef>& refs, ContestedPremises contested) const
{
    // No quotes means there is no premise to lose.
    if (refs.empty())
        return true;
    // Quotes that the latest-source index does not support are never current, whatever the mode.
    if (!latest().supports(refs))
        return false;
    const Revisions& revisions
        = contested == ContestedPremises::allowed ? stale().allowingContests : stale().strict;
    // Lets a record with nothing stale answer without hashing each ref.
    if (revisions.empty())
        return true;
    // Matching is by id and revision, ignoring the quote, so one stale citation of a revision
    // stales every quote from that revision.
    return std::none_of(refs.begin(), refs.end(), [&revisions](const SourceRef& ref) {
        return revisions.contains(Revision { ref.id, ref.revision });
    });
}

const std::vector<const Claim*>& CurrentRecord::sourceValidAccepted() const
{
    return claims().sourceValid;
}

const std::vector<const Proposal*>& CurrentRecord::validatedProposals() const
{
    return claims().validated;
}

const std::vector<const Claim*>& CurrentRecord::currentAccepted() const
{
    return claims().currentAccepted;
}

const std::vector<const Proposal*>& CurrentRecord::currentProposals() const
{
    return claims().currentProposals;
}

bool CurrentRecord::isTargeted(std::string_view claimID) const
{
    return claims().targeted.contains(claimID);
}

std::vector<const Claim*> CurrentRecord::draftClaims() const
{
    IDSet replaced;
    for (const Proposal* proposal : currentProposals()) {
        if (proposal->targetClaimID)
            replaced.insert(*proposal->targetClaimID);
    }
    std::vector<const Claim*> draft;
    for (const Claim* claim : currentAccepted()) {
        if (!replaced.contains(claim->id))
            draft.push_back(claim);
    }
    // Only add and replace proposals contribute a claim. A contest adds none, so its target is
    // simply missing from the draft.
    for (const Proposal* proposal : currentProposals()) {
        if (proposal->operation == ProposalOperation::add
            || proposal->operation == ProposalOperation::replace)
            draft.push_back(&proposal->claim);
    }
    return draft;
}

bool supports(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return CurrentRecord(state).supports(refs);
}

std::vector<Claim> sourceValidAccepted(const OpportunityState& state)
{
    return copies(CurrentRecord(state).sourceValidAccepted());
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

// Walks target links upward, collecting each target id, and follows a link through the first
// proposal in stored order whose claim has that id. A target that no proposal produced is recorded
// and ends the walk, and a repeated id stops a cycle. For example, if P3 targets c2, P2's claim c2
// targets c1, and no proposal has c1, the result is {c1, c2}.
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
    const OpportunityState& state, const std::vector<SourceRef>& refs, ContestedPremises contested)
{
    return CurrentRecord(state).premisesCurrent(refs, contested);
}

bool hasCurrentPremises(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    // The strict variant: contested claims and contests' own claims stale their quotes.
    return premisesCurrent(state, refs, ContestedPremises::refused);
}

bool hasQuestionPremises(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    // The lenient variant: only superseded claims, non-contest targets and withdrawn refs stale
    // quotes.
    return premisesCurrent(state, refs, ContestedPremises::allowed);
}

} // namespace norvail
