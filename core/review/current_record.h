#pragma once

#include "core/record/claim.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/latest_sources.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The claim review: which accepted claims stand, which proposals wait for review and whether
// cited source revisions are still premises. Every result is recomputed from the record's
// fields and keeps their stored order.
namespace norvail {

// Whether a premise may rest on a source revision that a current proposal contests: a question may,
// a record may not.
enum class ContestedPremises { refused, allowed };

// The review state of one record, the one entry point of every query over it: the latest-source
// index, the claim review and the source revisions that are no longer premises, each computed on
// the first question that needs it, so building one costs nothing. A command builds one after it
// changed the record and asks everything of it; a query that takes a bare state builds its own.
// It points into `state`, which must outlive it; the state's sources, claims, proposals and
// withdrawn premises must not change while it is used. Not for use by two threads at once.
class CurrentRecord {
public:
    explicit CurrentRecord(const OpportunityState& state);
    // With the latest-source index of `state` already built; it must be current.
    CurrentRecord(const OpportunityState& state, std::shared_ptr<const LatestSourceIndex> latest);
    CurrentRecord(CurrentRecord&&) noexcept;
    CurrentRecord& operator=(CurrentRecord&&) noexcept;
    ~CurrentRecord();

    [[nodiscard]] const OpportunityState& state() const noexcept { return *m_state; }
    [[nodiscard]] const LatestSourceIndex& latest() const;
    // Every citation is grounded in the latest sources; false for an empty list.
    [[nodiscard]] bool supports(const std::vector<SourceRef>& refs) const
    {
        return !refs.empty() && latest().supports(refs);
    }
    // The citations are grounded and none names a source revision that a superseded, targeted,
    // contested (unless `contested` allows it) or withdrawn claim rests on. An empty list is
    // current.
    [[nodiscard]] bool premisesCurrent(
        const std::vector<SourceRef>& refs, ContestedPremises contested) const;

    // Accepted claims that are not superseded, cite something and are still grounded.
    [[nodiscard]] const std::vector<const Claim*>& sourceValidAccepted() const;
    // Proposals that are grounded and aim at a claim that exists (or add one).
    [[nodiscard]] const std::vector<const Proposal*>& validatedProposals() const;
    // The confirmed record: source-valid claims that no validated proposal targets.
    [[nodiscard]] const std::vector<const Claim*>& currentAccepted() const;
    // The review queue: validated proposals whose own claim no validated proposal targets.
    [[nodiscard]] const std::vector<const Proposal*>& currentProposals() const;
    // The record as it would read with every current proposal accepted.
    [[nodiscard]] std::vector<const Claim*> draftClaims() const;
    // The target of some validated proposal.
    [[nodiscard]] bool isTargeted(std::string_view claimID) const;

private:
    struct ClaimReview;
    struct StaleRevisions;

    const ClaimReview& claims() const;
    const StaleRevisions& stale() const;

    const OpportunityState* m_state;
    mutable std::shared_ptr<const LatestSourceIndex> m_latest;
    mutable std::unique_ptr<const ClaimReview> m_claims;
    mutable std::unique_ptr<const StaleRevisions> m_stale;
};

// Every citation is grounded in the latest sources; false for an empty list.
[[nodiscard]] bool supports(const OpportunityState& state, const std::vector<SourceRef>& refs);

// The lists of `CurrentRecord`, copied.
[[nodiscard]] std::vector<Claim> sourceValidAccepted(const OpportunityState& state);
[[nodiscard]] std::vector<Proposal> validatedProposals(const OpportunityState& state);
[[nodiscard]] std::vector<Claim> currentAccepted(const OpportunityState& state);
[[nodiscard]] std::vector<Proposal> currentProposals(const OpportunityState& state);
[[nodiscard]] std::vector<Claim> draftClaims(const OpportunityState& state);
// Claim ids on the replacement chain behind `proposal`, each once even when the chain loops.
[[nodiscard]] std::set<std::string> ancestors(
    const OpportunityState& state, const Proposal& proposal);

// `CurrentRecord::premisesCurrent`; `hasCurrentPremises` does not allow contests,
// `hasQuestionPremises` does.
[[nodiscard]] bool premisesCurrent(
    const OpportunityState& state, const std::vector<SourceRef>& refs, ContestedPremises contested);
[[nodiscard]] bool hasCurrentPremises(
    const OpportunityState& state, const std::vector<SourceRef>& refs);
[[nodiscard]] bool hasQuestionPremises(
    const OpportunityState& state, const std::vector<SourceRef>& refs);

} // namespace norvail
