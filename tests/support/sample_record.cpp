/*
 * Builds the record pieces that the query tests start from: sources, claims, proposals, cues and
 * call sessions, all tied to the sample opportunity ID and generation. The small builders put a
 * fixed, readable default in every field the caller does not pass. stateInCall builds on
 * stateWithSources, so a call record is the plain record plus an active phase and one running
 * session. liveCallState combines every builder into one large, repeatable record. Its claims,
 * proposals, plan, quick pick and cue cite line IDs and revisions that exist among its own
 * sources, and each quote is a prefix of the text it cites.
 */
#include "tests/support/sample_record.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace norvail::test {

// Every note is finalized, on the note channel and created at 0; calling again with the same ID
// and revision 2 models a correction of that note.
Source noteSource(std::string id, std::string text, std::int64_t revision)
{
    return makeSource(sampleOpportunityID, revision, std::move(text), Channel::note,
        SourceFinality::finalized, 0, std::move(id));
}

Source speechSource(std::string id, std::string text, std::string session, double captureEnd,
    std::optional<Speaker> speaker, Channel channel, std::int64_t revision)
{
    // A speech line starts out exactly like a note, except for its channel, and then gets its
    // call-only fields.
    Source source = makeSource(sampleOpportunityID, revision, std::move(text), channel,
        SourceFinality::finalized, 0, std::move(id));
    source.sessionID = std::move(session);
    // The capture window is one second long and ends at captureEnd, and finalization comes half a
    // second later, so start < end < finalized always holds; for example, captureEnd 7 gives 6, 7
    // and 7.5.
    source.captureStartUptime = captureEnd - 1;
    source.captureEndUptime = captureEnd;
    source.finalizedUptime = captureEnd + 0.5;
    source.speaker = speaker;
    return source;
}

OpportunityState stateWithSources(std::vector<Source> sources)
{
    // Only identity, names, generation and sources are set here; the phase, sessions and
    // everything else keep their defaults until a caller such as stateInCall overrides them.
    OpportunityState state;
    state.id = sampleOpportunityID;
    state.company = "Acme";
    state.title = "Invoice intake";
    state.generation = sampleGeneration;
    state.sources = std::move(sources);
    return state;
}

OpportunityState stateInCall(std::vector<Source> sources)
{
    OpportunityState state = stateWithSources(std::move(sources));
    state.phase = ProcessingPhase::active;
    // The session has no end date, so it counts as running, and its ID "CALL" is the session ID
    // that liveCallState gives each speech line.
    state.sessions = std::vector<CallSession> { callSession("CALL") };
    return state;
}

CallSession callSession(std::string id, std::optional<Date> endedAt)
{
    CallSession session;
    session.id = std::move(id);
    session.endedAt = endedAt;
    session.sourceDescription = "Meeting audio";
    return session;
}

SourceRef ref(std::string id, std::int64_t revision, std::string quote)
{
    return SourceRef { std::move(id), revision, std::move(quote) };
}

Claim claim(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs,
    Attribution attribution, bool sufficient)
{
    // Revision 1 and the fixed text "A statement" mean that claims built here differ only by ID,
    // checkpoint, citations, attribution and sufficiency.
    return Claim { std::move(id), 1, checkpoint, "A statement", std::move(refs), attribution,
        sufficient };
}

Proposal proposal(
    std::string id, ProposalOperation operation, Claim claim, std::optional<std::string> target)
{
    // The base revisions are not set here, so they keep their defaults.
    Proposal made;
    made.id = std::move(id);
    made.opportunityID = sampleOpportunityID;
    made.generation = sampleGeneration;
    made.operation = operation;
    made.claim = std::move(claim);
    made.targetClaimID = std::move(target);
    return made;
}

Cue cue(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs, std::string key,
    Date expiresAt)
{
    Cue made;
    made.id = std::move(id);
    made.checkpoint = checkpoint;
    made.text = "What happens next?";
    made.why = "Open question";
    made.refs = std::move(refs);
    made.generation = sampleGeneration;
    made.expiresAt = expiresAt;
    made.lifecycle = CueLifecycle::displayed;
    made.deduplicationKey = std::move(key);
    return made;
}

OpportunityState liveCallState(
    std::size_t sourceCount, std::size_t claimCount, std::size_t proposalCount)
{
    static constexpr std::array<const char*, 4> lines = {
        "We get about forty invoices a week and somebody retypes every one of them into the ledger "
        "by hand.",
        "The approval sits with finance, and the controller signs off anything above five thousand "
        "euros.",
        "Honestly the worst part is Monday, because the weekend backlog lands on one person at the "
        "desk.",
        "If a supplier changes their template we only notice when the totals stop matching at "
        "month end.",
    };
    std::vector<Source> sources;
    // Every tenth line gets a second revision, so the exact final size is sourceCount plus
    // sourceCount / 10; for example, 1000 lines give 1100 sources.
    sources.reserve(sourceCount + sourceCount / 10);
    for (std::size_t i = 0; i < sourceCount; ++i) {
        // Five-digit zero padding keeps the IDs in line order up to 99,999 lines.
        const std::string id = fmt::format("LINE-{:05}", i);
        const bool lead = i % 2 == 0;
        // Even lines are lead side on the meeting channel and odd lines are the consultant on the
        // microphone; the appended index makes every text unique, and captureEnd = i makes capture
        // times rise with the line.
        sources.push_back(speechSource(id, fmt::format("{} ({})", lines[i % lines.size()], i),
            "CALL", static_cast<double>(i), lead ? Speaker::leadSide : Speaker::consultant,
            lead ? Channel::meeting : Channel::microphone));
        if (i % 10 == 9) {
            Source corrected = sources.back();
            corrected.revision = 2;
            corrected.text += " corrected";
            sources.push_back(std::move(corrected));
        }
    }
    OpportunityState state = stateInCall(std::move(sources));

    // The n-th citation: the latest revision of a line spread over the whole call (distinct
    // lines for distinct n below the line count, which no multiple of 37 divides).
    auto citeLine = [sourceCount](std::size_t n) {
        const std::size_t line = (n * 37) % sourceCount;
        return ref(fmt::format("LINE-{:05}", line), line % 10 == 9 ? 2 : 1,
            std::string(lines[line % lines.size()]).substr(0, 24));
    };
    static constexpr std::array<Checkpoint, 6> checkpoints
        = { Checkpoint::workflow, Checkpoint::pain, Checkpoint::ownership, Checkpoint::assistance,
              Checkpoint::importance, Checkpoint::commitment };
    // Claim i cites citations 2i and 2i+1, and every third claim (i = 0, 3, 6, …) is marked
    // sufficient.
    for (std::size_t i = 0; i < claimCount; ++i) {
        state.accepted.push_back(
            claim(fmt::format("CLAIM-{:04}", i), checkpoints[i % checkpoints.size()],
                { citeLine(2 * i), citeLine(2 * i + 1) }, Attribution::customerReport, i % 3 == 0));
    }
    for (std::size_t i = 0; i < proposalCount; ++i) {
        // An odd index below claimCount replaces the accepted claim with the same number, and
        // every other index adds; for example, proposal 1 replaces CLAIM-0001 and proposal 2 adds.
        const bool replaces = i % 2 == 1 && i < claimCount;
        Claim proposed
            = claim(fmt::format("PROPOSED-{:04}", i), checkpoints[i % checkpoints.size()],
                { citeLine(3 * i + 5), citeLine(3 * i + 6) }, Attribution::observedRecord, true);
        state.proposals.push_back(proposal(fmt::format("PROPOSAL-{:04}", i),
            replaces ? ProposalOperation::replace : ProposalOperation::add, std::move(proposed),
            replaces ? std::optional<std::string>(fmt::format("CLAIM-{:04}", i)) : std::nullopt));
    }

    // newest is the index of the last line, which the quick pick names as its newest source.
    const std::size_t newest = sourceCount - 1;
    CallPlan plan;
    plan.id = "PLAN";
    plan.generation = sampleGeneration;
    // Citations beyond those of the claims and proposals, so that the plan and the cue hold.
    plan.leadProfile = { CallPlan::Fact { "Retypes invoices", { citeLine(403) } } };
    plan.problem = CallPlan::Problem { { "Manual entry" }, {}, { citeLine(404) } };
    // The three moves take the first three checkpoints (workflow, pain, ownership) and cite
    // citations 400, 401 and 402.
    for (std::size_t m = 0; m < 3; ++m) {
        plan.moves.push_back(PlanMove { fmt::format("MOVE-{}", m), checkpoints[m],
            fmt::format("Question {}?", m), "why", "when", { citeLine(400 + m) } });
    }
    state.callPlan = plan;

    QuickPick pick;
    pick.generation = sampleGeneration;
    // The key uses the last line's newest revision; with 1000 lines that is LINE-00999 at revision
    // 2, because 999 % 10 == 9.
    pick.newestSourceKey
        = sourceRevisionKey(fmt::format("LINE-{:05}", newest), newest % 10 == 9 ? 2 : 1);
    pick.planID = "PLAN";
    state.quickPick = pick;

    state.cue = cue("CUE", Checkpoint::pain, { citeLine(405) }, "model-pain-bench", 1'000'000.0);
    return state;
}

} // namespace norvail::test
