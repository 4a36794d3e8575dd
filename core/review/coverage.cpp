/*
 * Judges how well each discovery checkpoint is covered, using a CurrentRecord's review queries,
 * and builds stage eligibility on top. coverage looks for disputes among current proposals before
 * it counts claims. eligible combines checkpoint coverage with the validation record's agreed and
 * reviewed tests and the currency of its quotes. draftStage tries stages from the highest down,
 * and stageNeedsReview compares the last decision with the accepted claims that are now current.
 * Nothing is cached here; each call goes back through the record's lazily built review.
 */
#include "core/review/coverage.h"

#include <algorithm>
#include <array>
#include <set>

namespace norvail {

namespace {

// The six checkpoints that must all be sufficient for joint work and every later stage.
constexpr std::array<Checkpoint, 6> checkpointsInOrder = { Checkpoint::workflow, Checkpoint::pain,
    Checkpoint::ownership, Checkpoint::assistance, Checkpoint::importance, Checkpoint::commitment };

bool allSufficient(const CurrentRecord& record, CountedClaims counted)
{
    return std::all_of(
        checkpointsInOrder.begin(), checkpointsInOrder.end(), [&](Checkpoint checkpoint) {
            return coverage(record, checkpoint, counted) == Coverage::sufficient;
        });
}

bool partialOrSufficient(Coverage value)
{
    return value == Coverage::partial || value == Coverage::sufficient;
}

// The validation record's own premises still hold; not a question of the claims.
bool validationPremisesHold(const CurrentRecord& record)
{
    // The record-level quotes and each field's quotes must be current with contests refused. A
    // list that is absent passes.
    const ValidationRecord& validation = record.state().validation;
    if (validation.sourceRefs
        && !record.premisesCurrent(*validation.sourceRefs, ContestedPremises::refused))
        return false;
    if (validation.fieldRefs) {
        for (const auto& [key, refs] : *validation.fieldRefs) {
            if (!record.premisesCurrent(refs, ContestedPremises::refused))
                return false;
        }
    }
    return true;
}

} // namespace

Coverage coverage(const CurrentRecord& record, Checkpoint checkpoint, CountedClaims counted)
{
    const std::vector<const Proposal*>& current = record.currentProposals();
    // Any current contest on this checkpoint makes it disputed before any claim is counted.
    for (const Proposal* proposal : current) {
        if (proposal->operation == ProposalOperation::contest
            && proposal->claim.checkpoint == checkpoint)
            return Coverage::disputed;
    }
    std::set<std::string_view> targets;
    // Two current proposals on this checkpoint that name the same target claim, such as two
    // replaces of claim c1, conflict. The failed insert catches the second one.
    for (const Proposal* proposal : current) {
        if (proposal->claim.checkpoint == checkpoint && proposal->targetClaimID
            && !targets.insert(*proposal->targetClaimID).second)
            return Coverage::disputed;
    }

    // Draft counting treats every current proposal as accepted, so a proposed claim can already
    // make a checkpoint sufficient.
    const std::vector<const Claim*> claims
        = counted == CountedClaims::acceptedOnly ? record.currentAccepted() : record.draftClaims();
    bool any = false;
    for (const Claim* claim : claims) {
        if (claim->checkpoint != checkpoint)
            continue;
        any = true;
        // Only a claim that is marked sufficient and attributed to a customer report or an
        // observed record gives sufficiency. Any other attribution leaves the checkpoint partial.
        if (claim->sufficient
            && (claim->attribution == Attribution::customerReport
                || claim->attribution == Attribution::observedRecord))
            return Coverage::sufficient;
    }
    // Partial means at least one counted claim sits on the checkpoint but none qualifies.
    return any ? Coverage::partial : Coverage::missing;
}

Coverage coverage(const OpportunityState& state, Checkpoint checkpoint, CountedClaims counted)
{
    return coverage(CurrentRecord(state), checkpoint, counted);
}

bool eligible(const CurrentRecord& record, Stage stage, CountedClaims counted)
{
    switch (stage) {
    case Stage::lead:
        return true;
    case Stage::validation:
        // Validation needs workflow and pain each at least partial. Joint work needs all six
        // checkpoints sufficient.
        return partialOrSufficient(coverage(record, Checkpoint::workflow, counted))
            && partialOrSufficient(coverage(record, Checkpoint::pain, counted));
    case Stage::jointWork:
        return allSufficient(record, counted);
    case Stage::validationAgreed:
        return allSufficient(record, counted) && record.state().validation.agreed()
            && validationPremisesHold(record);
    // Decision-ready repeats the validation-agreed test and then also requires the six outcome
    // fields.
    case Stage::decisionReady:
        return eligible(record, Stage::validationAgreed, counted)
            && record.state().validation.reviewed();
    }
    // Reached only for a value outside the enumerators.
    return false;
}

bool eligible(const OpportunityState& state, Stage stage, CountedClaims counted)
{
    return eligible(CurrentRecord(state), stage, counted);
}

Stage stage(const OpportunityState& state)
{
    // The last decision wins, even when it moved the stage down.
    return state.decisions.empty() ? Stage::lead : state.decisions.back().stage;
}

Stage draftStage(const CurrentRecord& record)
{
    // Tried from the highest stage down, so the first eligible one is the highest. Lead is the
    // fallback and is always eligible.
    for (Stage candidate :
        { Stage::decisionReady, Stage::validationAgreed, Stage::jointWork, Stage::validation }) {
        if (eligible(record, candidate, CountedClaims::draft))
            return candidate;
    }
    return Stage::lead;
}

Stage draftStage(const OpportunityState& state)
{
    return draftStage(CurrentRecord(state));
}

bool stageNeedsReview(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    // Judged on accepted claims only, so pending proposals cannot prop up the decided stage.
    if (!eligible(record, stage(state), CountedClaims::acceptedOnly))
        return true;
    // With no decision the stage is lead, which is always eligible, so there is nothing to review.
    if (state.decisions.empty())
        return false;
    const std::vector<const Claim*>& current = record.currentAccepted();
    const std::vector<std::string>& cited = state.decisions.back().claimIDs;
    // Any claim id cited by the last decision that is no longer among the current accepted claims
    // sends the stage back for review. That covers a claim that was superseded or targeted by a
    // validated proposal.
    return std::any_of(cited.begin(), cited.end(), [&current](const std::string& id) {
        return std::none_of(
            current.begin(), current.end(), [&id](const Claim* claim) { return claim->id == id; });
    });
}

bool stageNeedsReview(const OpportunityState& state)
{
    return stageNeedsReview(CurrentRecord(state));
}

} // namespace norvail
