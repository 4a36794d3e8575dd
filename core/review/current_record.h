#pragma once

#include "core/record/claim.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/latest_sources.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The claim review: which accepted claims stand, which proposals wait for review and whether
// cited source revisions are still premises. Every result is recomputed from the record's
// fields and keeps their stored order.
namespace norvail {

// The review state of one record computed once: the latest-source index, the source-valid and
// validated lists, the targeted claim ids and the source revisions that are no longer premises.
// Queries that ask several questions of one state build one of these; every free function
// below builds its own. It points into `state`, which must outlive it unchanged.
class CurrentRecord {
public:
    explicit CurrentRecord(const OpportunityState& state);

    [[nodiscard]] const OpportunityState& state() const noexcept { return *m_state; }
    [[nodiscard]] const LatestSourceIndex& latest() const noexcept { return m_latest; }
    [[nodiscard]] bool supports(const std::vector<SourceRef>& refs) const
    {
        return m_latest.supports(refs);
    }
    [[nodiscard]] bool premisesCurrent(
        const std::vector<SourceRef>& refs, bool allowContested) const;

    // In stored order.
    [[nodiscard]] const std::vector<const Claim*>& sourceValidAccepted() const noexcept
    {
        return m_sourceValid;
    }
    [[nodiscard]] const std::vector<const Proposal*>& validatedProposals() const noexcept
    {
        return m_validated;
    }
    [[nodiscard]] const std::vector<const Claim*>& currentAccepted() const noexcept
    {
        return m_currentAccepted;
    }
    [[nodiscard]] const std::vector<const Proposal*>& currentProposals() const noexcept
    {
        return m_currentProposals;
    }
    [[nodiscard]] std::vector<const Claim*> draftClaims() const;
    // The target of some validated proposal.
    [[nodiscard]] bool isTargeted(std::string_view claimID) const
    {
        return m_targeted.contains(claimID);
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept
        {
            return std::hash<std::string_view> {}(text);
        }
    };
    // One source revision named by a citation; the quote does not matter here.
    struct Revision {
        std::string_view id;
        std::int64_t revision;
        friend bool operator==(const Revision&, const Revision&) = default;
    };
    struct RevisionHash {
        std::size_t operator()(const Revision& key) const noexcept
        {
            return std::hash<std::string_view> {}(key.id)
                ^ (std::hash<std::int64_t> {}(key.revision) * 0x9e3779b97f4a7c15ULL);
        }
    };
    using Revisions = std::unordered_set<Revision, RevisionHash>;

    // The source revisions that stop a premise, with contests blocking and without; computed on
    // the first premise test, since most queries never ask one.
    void collectStaleRevisions() const;

    const OpportunityState* m_state;
    LatestSourceIndex m_latest;
    std::vector<const Claim*> m_sourceValid;
    std::vector<const Proposal*> m_validated;
    std::vector<const Claim*> m_currentAccepted;
    std::vector<const Proposal*> m_currentProposals;
    std::unordered_set<std::string, Hash, std::equal_to<>> m_targeted;
    mutable bool m_staleCollected = false;
    mutable Revisions m_staleStrict;
    mutable Revisions m_staleAllowingContests;
};

// Every citation is grounded in the latest sources; false for an empty list.
[[nodiscard]] bool supports(const OpportunityState& state, const std::vector<SourceRef>& refs);

// Accepted claims that are not superseded, cite something and are still grounded.
[[nodiscard]] std::vector<Claim> sourceValidAccepted(const OpportunityState& state);
// Proposals that are grounded and aim at a claim that exists (or add one).
[[nodiscard]] std::vector<Proposal> validatedProposals(const OpportunityState& state);
// The confirmed record: source-valid claims that no validated proposal targets.
[[nodiscard]] std::vector<Claim> currentAccepted(const OpportunityState& state);
// The review queue: validated proposals whose own claim no validated proposal targets.
[[nodiscard]] std::vector<Proposal> currentProposals(const OpportunityState& state);
// The record as it would read with every current proposal accepted.
[[nodiscard]] std::vector<Claim> draftClaims(const OpportunityState& state);
// Claim ids on the replacement chain behind `proposal`, each once even when the chain loops.
[[nodiscard]] std::set<std::string> ancestors(
    const OpportunityState& state, const Proposal& proposal);

// The citations are grounded and none names a source revision that a superseded, targeted,
// contested (unless `allowContested`) or withdrawn claim rests on. An empty list is current.
[[nodiscard]] bool premisesCurrent(
    const OpportunityState& state, const std::vector<SourceRef>& refs, bool allowContested);
[[nodiscard]] bool hasCurrentPremises(
    const OpportunityState& state, const std::vector<SourceRef>& refs);
[[nodiscard]] bool hasQuestionPremises(
    const OpportunityState& state, const std::vector<SourceRef>& refs);

} // namespace norvail
