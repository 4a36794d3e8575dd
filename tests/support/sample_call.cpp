/*
 * Builds the records of a call in progress for the engine tests: a confirmed session, the sample
 * opportunity made active around it, speech lines and quoted proposals of that call, a displayed
 * cue and an empty analysis matching a state. Each builder starts from a builder of
 * sample_record.h and overwrites only the fields the call needs, so every other field keeps that
 * builder's value.
 */
#include "tests/support/sample_call.h"

#include "tests/support/sample_record.h"

#include <utility>

namespace norvail::test {

CallSession confirmedSession(std::string id, bool speakersDeclared)
{
    CallSession session = callSession(std::move(id));
    session.noticeConfirmed = true;
    // Set only when asked, so passing false keeps whatever callSession gave rather than forcing it
    // false.
    if (speakersDeclared)
        session.speakersDeclared = true;
    return session;
}

OpportunityState activeCallState(std::vector<Source> sources, bool speakersDeclared)
{
    OpportunityState state = stateWithSources(std::move(sources));
    state.phase = ProcessingPhase::active;
    // The sample call is the only session, so a lookup of "CALL" finds this confirmed one.
    state.sessions = std::vector<CallSession> { confirmedSession(sampleCallID, speakersDeclared) };
    return state;
}

Source callLine(std::string id, std::string text, Channel channel, double captureEnd)
{
    // The speaker slot is std::nullopt, so the line has no speaker, and `captureEnd` is passed
    // through unchanged.
    return speechSource(
        std::move(id), std::move(text), sampleCallID, captureEnd, std::nullopt, channel);
}

Proposal quotedProposal(std::string id, std::string claimID, std::string sourceID,
    std::string quote, std::int64_t baseAccepted, std::int64_t baseWorking, Checkpoint checkpoint)
{
    // The single piece of evidence is revision 1 of `sourceID` quoting the same text as the claim,
    // so the quote covers the whole claim.
    Claim quoted { std::move(claimID), 1, checkpoint, quote, { ref(std::move(sourceID), 1, quote) },
        Attribution::customerReport, false };
    Proposal made = proposal(std::move(id), ProposalOperation::add, std::move(quoted));
    made.baseAcceptedRevision = baseAccepted;
    made.baseWorkingRevision = baseWorking;
    return made;
}

Cue offeredCue(std::string id, std::string key, std::vector<SourceRef> refs, Checkpoint checkpoint)
{
    // Far beyond the harness's wall clock (800,000,000).
    return cue(std::move(id), checkpoint, std::move(refs), std::move(key), 900'000'000.0);
}

AnalysisResult analysisFitting(const OpportunityState& state)
{
    AnalysisResult result;
    // Generation, both revisions and the opportunity are copied now, so a later change to them on
    // the state is not reflected in the result.
    result.generation = state.generation;
    result.acceptedRevision = state.acceptedRevision;
    result.workingRevision = state.workingRevision;
    result.insights.opportunityID = state.id;
    result.insights.generation = state.generation;
    return result;
}

} // namespace norvail::test
