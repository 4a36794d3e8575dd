/*
 * Shapes an OpportunityState for the coaching tests: coverage of one checkpoint, a one-move plan
 * with its quick pick, and pending add proposals. Coverage and proposals ground their claims
 * through groundedNote, which puts a note at the front of the sources and returns a ref to its
 * revision 1 quoting the whole note. Nothing checks for existing ids, so repeating a call with the
 * same checkpoint or id adds a second note, claim or proposal.
 */
#include "tests/support/sample_coaching.h"

#include "core/json/json_coding.h"
#include "tests/support/sample_record.h"

#include <utility>

namespace norvail::test {

static SourceRef groundedNote(OpportunityState& state, const std::string& id)
{
    const std::string text = "Evidence noted for " + id + ".";
    // Inserting at the front, not appending, keeps the note out of the newest lines.
    state.sources.insert(state.sources.begin(), noteSource(id, text));
    return ref(id, 1, text);
}

void setCoverage(OpportunityState& state, Checkpoint checkpoint, Coverage coverage)
{
    // Returns before touching the state, so `missing` adds no note, claim or proposal.
    if (coverage == Coverage::missing)
        return;
    // Ids derive from the raw value: if it were "pain", the note is "NOTE-pain", the claim
    // "CLAIM-pain", and a dispute adds "CONTEST-pain" with counter-claim "CONTRA-pain".
    const std::string name(rawValue(checkpoint));
    const SourceRef evidence = groundedNote(state, "NOTE-" + name);
    const std::string claimID = "CLAIM-" + name;
    state.accepted.push_back(claim(claimID, checkpoint, { evidence }, Attribution::customerReport,
        coverage == Coverage::sufficient));
    // The contest names the accepted claim's id and cites the same note as that claim.
    if (coverage == Coverage::disputed)
        state.proposals.push_back(proposal("CONTEST-" + name, ProposalOperation::contest,
            claim("CONTRA-" + name, checkpoint, { evidence }), claimID));
}

void addQuickPick(OpportunityState& state, std::string newestSourceKey, std::string question,
    std::optional<std::string> why)
{
    // An absent `why` becomes "" on the move but stays std::nullopt on the pick's question.
    PlanMove move { .id = "M1",
        .checkpoint = Checkpoint::pain,
        .text = std::move(question),
        .why = why.value_or(""),
        .useWhen = "After the lead describes the work",
        .refs = {} };
    CallPlan plan;
    plan.id = "PLAN-1";
    plan.generation = state.generation;
    plan.moves = { move };
    QuickPick pick;
    pick.generation = state.generation;
    pick.newestSourceKey = std::move(newestSourceKey);
    pick.planID = plan.id;
    pick.moveID = move.id;
    pick.question = ModelQuestion { move.checkpoint, move.text, move.refs, std::move(why) };
    // Taken from the move itself, so the pick's key matches the plan move's key.
    pick.deduplicationKey = move.deduplicationKey();
    // The uptimes keep their order: input ends at 41.5, is finalized at 41.75, and the candidate
    // is ready at 42.0.
    pick.inputEndUptime = 41.5;
    pick.candidateReadyUptime = 42.0;
    pick.inputFinalizedUptime = 41.75;
    state.callPlan = std::move(plan);
    state.quickPick = std::move(pick);
}

void addPendingProposal(OpportunityState& state, std::string id, Checkpoint checkpoint)
{
    const SourceRef evidence = groundedNote(state, "NOTE-" + id);
    state.proposals.push_back(
        proposal(id, ProposalOperation::add, claim("CLAIM-" + id, checkpoint, { evidence })));
}

} // namespace norvail::test
