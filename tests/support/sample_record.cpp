#include "tests/support/sample_record.h"

#include <utility>

namespace norvail::test {

Source noteSource(std::string id, std::string text, std::int64_t revision)
{
    return makeSource(sampleOpportunityID, revision, std::move(text), Channel::note, true, 0, std::move(id));
}

Source speechSource(std::string id, std::string text, std::string session, double captureEnd,
    std::optional<Speaker> speaker, Channel channel, std::int64_t revision)
{
    Source source = makeSource(sampleOpportunityID, revision, std::move(text), channel, true, 0, std::move(id));
    source.sessionID = std::move(session);
    source.captureStartUptime = captureEnd - 1;
    source.captureEndUptime = captureEnd;
    source.finalizedUptime = captureEnd + 0.5;
    source.speaker = speaker;
    return source;
}

OpportunityState stateWithSources(std::vector<Source> sources)
{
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
    state.sessions = std::vector<CallSession> {callSession("CALL")};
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
    return SourceRef {std::move(id), revision, std::move(quote)};
}

Claim claim(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs, Attribution attribution, bool sufficient)
{
    return Claim {std::move(id), 1, checkpoint, "A statement", std::move(refs), attribution, sufficient};
}

Proposal proposal(std::string id, ProposalOperation operation, Claim claim, std::optional<std::string> target)
{
    Proposal made;
    made.id = std::move(id);
    made.opportunityID = sampleOpportunityID;
    made.generation = sampleGeneration;
    made.operation = operation;
    made.claim = std::move(claim);
    made.targetClaimID = std::move(target);
    return made;
}

Cue cue(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs, std::string key, Date expiresAt)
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

}  // namespace norvail::test
