/*
 * Decides which stored sources, claims and proposals still hold for an opportunity. The newest
 * revision of each source id is picked, and `LatestSourceIndex` answers whether a quoted reference
 * is grounded in it. `reviewView` walks accepted claims and then proposals in stored order to find
 * the ones that stand, and the public queries derive current claims, current proposals and the
 * draft from that view. `premisesCurrent` also rejects cited revisions that blocked claims or
 * withdrawn premises cite.
 */
#include "core/domain/current_sources.h"

#include "core/text/text.h"

#include <unordered_set>
#include <utility>

namespace norvail {

namespace {

// Transparent hashing lets these sets and maps be searched with a std::string_view without
// building a std::string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
};
using IDSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// Position in `sources` of the chosen revision of each id.
std::unordered_map<std::string_view, std::size_t, StringHash, std::equal_to<>> latestPositions(
    const std::vector<Source>& sources)
{
    // Keys are views of the ids stored in `sources`, so the map is valid only while that vector is
    // alive and unchanged.
    std::unordered_map<std::string_view, std::size_t, StringHash, std::equal_to<>> chosen;
    chosen.reserve(sources.size());
    for (std::size_t position = 0; position < sources.size(); ++position) {
        const Source& source = sources[position];
        auto [slot, inserted] = chosen.try_emplace(source.id, position);
        // A higher revision wins, and a later position wins a tie, so id@3 stored at positions 1
        // and 4 resolves to position 4.
        if (!inserted && source.revision >= sources[slot->second].revision)
            slot->second = position;
    }
    return chosen;
}

// Canonically equivalent spellings must match, so both sides are compared in NFC.
bool textContainsQuote(const std::string& text, const std::string& quote)
{
    const std::string nfcQuote = normalizedText(quote);
    const std::string nfcText = normalizedText(text);
    return containsText(nfcText, nfcQuote);
}

// The accepted claims and proposals that stand, computed once and shared by the queries that
// build on one another.
struct ReviewView {
    std::vector<const Claim*> sourceValid;
    std::vector<const Proposal*> validated;
    IDSet targeted;
};

// Accepted claims stand when they are not superseded and are fully grounded. Proposals are read in
// stored order: an add must have no target, and any other operation must target a known claim,
// meaning a standing accepted claim or the claim of an earlier kept add or replace. A proposal
// that targets a claim only a later proposal introduces is dropped.
ReviewView reviewView(const OpportunityState& state, const LatestSourceIndex& index)
{
    ReviewView view;
    IDSet known;
    for (const Claim& claim : state.accepted) {
        if (state.supersededClaimIDs.contains(claim.id) || !index.supports(claim.refs))
            continue;
        view.sourceValid.push_back(&claim);
        known.insert(claim.id);
    }
    for (const Proposal& proposal : state.proposals) {
        if (!index.supports(proposal.claim.refs) || state.supersededClaimIDs.contains(proposal.claim.id))
            continue;
        bool include = false;
        if (proposal.operation == ProposalOperation::add)
            include = !proposal.targetClaimID.has_value();
        else
            include = proposal.targetClaimID.has_value() && known.contains(*proposal.targetClaimID);
        if (!include)
            continue;
        view.validated.push_back(&proposal);
        if (proposal.operation == ProposalOperation::add || proposal.operation == ProposalOperation::replace)
            known.insert(proposal.claim.id);
    }
    // An id that any kept proposal targets is no longer current, whether it names an accepted
    // claim or another proposal's claim.
    for (const Proposal* proposal : view.validated) {
        if (proposal->targetClaimID)
            view.targeted.insert(*proposal->targetClaimID);
    }
    return view;
}

std::vector<const Proposal*> currentProposalsOf(const ReviewView& view)
{
    std::vector<const Proposal*> current;
    for (const Proposal* proposal : view.validated) {
        // Only the ends of proposal chains stay: if B targets the claim of A, then A is left out
        // and B is kept.
        if (!view.targeted.contains(proposal->claim.id))
            current.push_back(proposal);
    }
    return current;
}

std::vector<Claim> currentAcceptedOf(const ReviewView& view)
{
    std::vector<Claim> claims;
    for (const Claim* claim : view.sourceValid) {
        if (!view.targeted.contains(claim->id))
            claims.push_back(*claim);
    }
    return claims;
}

}  // namespace

// Stored order is kept with one entry per id. The lookup always finds the id, because
// `latestPositions` inserted every one.
std::vector<Source> latestSources(const OpportunityState& state)
{
    const auto chosen = latestPositions(state.sources);
    std::vector<Source> latest;
    latest.reserve(chosen.size());
    for (std::size_t position = 0; position < state.sources.size(); ++position) {
        if (chosen.find(state.sources[position].id)->second == position)
            latest.push_back(state.sources[position]);
    }
    return latest;
}

// The index holds pointers to `state` and into `state.sources`, so the state must outlive it and
// its sources must not change meanwhile.
LatestSourceIndex::LatestSourceIndex(const OpportunityState& state)
    : m_state(&state)
{
    const auto chosen = latestPositions(state.sources);
    m_latest.reserve(chosen.size());
    for (const auto& [id, position] : chosen)
        m_latest.emplace(id, &state.sources[position]);
}

const Source* LatestSourceIndex::find(std::string_view id) const
{
    const auto found = m_latest.find(id);
    return found == m_latest.end() ? nullptr : found->second;
}

bool LatestSourceIndex::grounds(const SourceRef& ref) const
{
    const Source* source = find(ref.id);
    // Only the chosen revision grounds a reference, so citing id@2 fails once id@3 exists. The
    // source must also belong to this opportunity, be finalized, not be a probable echo, and
    // contain the non-empty quote.
    return source != nullptr && source->revision == ref.revision && source->opportunityID == m_state->id
        && source->finalized && !source->isProbableEcho() && !ref.quote.empty()
        && textContainsQuote(source->text, ref.quote);
}

bool LatestSourceIndex::supports(const std::vector<SourceRef>& refs) const
{
    // An empty list supports nothing, so a claim without references never stands.
    if (refs.empty())
        return false;
    for (const SourceRef& ref : refs) {
        if (!grounds(ref))
            return false;
    }
    return true;
}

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
    const LatestSourceIndex index(state);
    const ReviewView view = reviewView(state, index);
    std::vector<Proposal> proposals;
    proposals.reserve(view.validated.size());
    for (const Proposal* proposal : view.validated)
        proposals.push_back(*proposal);
    return proposals;
}

std::vector<Claim> currentAccepted(const OpportunityState& state)
{
    const LatestSourceIndex index(state);
    return currentAcceptedOf(reviewView(state, index));
}

std::vector<Proposal> currentProposals(const OpportunityState& state)
{
    const LatestSourceIndex index(state);
    std::vector<Proposal> proposals;
    for (const Proposal* proposal : currentProposalsOf(reviewView(state, index)))
        proposals.push_back(*proposal);
    return proposals;
}

// Current accepted claims come first, followed by the claims of current add and replace proposals.
// Other current proposals only hide their target.
std::vector<Claim> draftClaims(const OpportunityState& state)
{
    const LatestSourceIndex index(state);
    const ReviewView view = reviewView(state, index);
    const std::vector<const Proposal*> current = currentProposalsOf(view);
    IDSet replaced;
    for (const Proposal* proposal : current) {
        if (proposal->targetClaimID)
            replaced.insert(*proposal->targetClaimID);
    }
    std::vector<Claim> claims;
    for (Claim& claim : currentAcceptedOf(view)) {
        if (!replaced.contains(claim.id))
            claims.push_back(std::move(claim));
    }
    for (const Proposal* proposal : current) {
        if (proposal->operation == ProposalOperation::add || proposal->operation == ProposalOperation::replace)
            claims.push_back(proposal->claim);
    }
    return claims;
}

std::set<std::string> ancestors(const OpportunityState& state, const Proposal& proposal)
{
    // Follows target links back from the proposal, taking the first proposal whose claim id
    // matches. The set stops a cycle such as A to B to A at the first repeat, and the walk ends at
    // an id no proposal introduces, which is still included.
    std::set<std::string> chain;
    std::optional<std::string> next = proposal.targetClaimID;
    while (next) {
        if (!chain.insert(*next).second)
            break;
        const Proposal* link = nullptr;
        for (const Proposal& candidate : state.proposals) {
            if (candidate.claim.id == *next) {
                link = &candidate;
                break;
            }
        }
        if (link == nullptr)
            break;
        next = link->targetClaimID;
    }
    return chain;
}

bool premisesCurrent(const OpportunityState& state, const std::vector<SourceRef>& refs, bool allowContested)
{
    // No references means nothing can lapse, unlike `supports`, which rejects an empty list.
    if (refs.empty())
        return true;
    const LatestSourceIndex index(state);
    if (!index.supports(refs))
        return false;

    // Blocked ids are superseded claims, the targets of kept proposals and the claims of kept
    // contests. With allowContested, contests block nothing, so a question may rest on contested
    // facts.
    IDSet blocked(state.supersededClaimIDs.begin(), state.supersededClaimIDs.end());
    for (const Proposal* proposal : reviewView(state, index).validated) {
        const bool contest = proposal->operation == ProposalOperation::contest;
        if (contest && allowContested)
            continue;
        if (proposal->targetClaimID)
            blocked.insert(*proposal->targetClaimID);
        if (contest)
            blocked.insert(proposal->claim.id);
    }

    // Only the cited revisions matter, so the stale citations are looked up per cited pair
    // instead of being collected whole.
    auto names = [](const SourceRef& stale, const SourceRef& ref) {
        // A stale reference counts only when it names the same id and revision as a cited one.
        // Quotes are not compared.
        return stale.id == ref.id && stale.revision == ref.revision;
    };
    auto isStale = [&](const SourceRef& stale) {
        for (const SourceRef& ref : refs) {
            if (names(stale, ref))
                return true;
        }
        return false;
    };
    // Any blocked accepted claim or proposal claim citing a cited revision makes the premises
    // lapse.
    if (!blocked.empty()) {
        for (const Claim& claim : state.accepted) {
            if (!blocked.contains(claim.id))
                continue;
            for (const SourceRef& stale : claim.refs) {
                if (isStale(stale))
                    return false;
            }
        }
        for (const Proposal& proposal : state.proposals) {
            if (!blocked.contains(proposal.claim.id))
                continue;
            for (const SourceRef& stale : proposal.claim.refs) {
                if (isStale(stale))
                    return false;
            }
        }
    }
    // Withdrawn premise references make the premises lapse in the same way.
    if (state.withdrawnPremiseRefs) {
        for (const SourceRef& stale : *state.withdrawnPremiseRefs) {
            if (isStale(stale))
                return false;
        }
    }
    return true;
}

bool hasCurrentPremises(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return premisesCurrent(state, refs, false);
}

bool hasQuestionPremises(const OpportunityState& state, const std::vector<SourceRef>& refs)
{
    return premisesCurrent(state, refs, true);
}

}  // namespace norvail
