#pragma once

#include "core/json/json_coding.h"
#include "core/record/call_session.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "tests/support/json_list.h"
#include "tests/support/sample_record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builders of the records that preparation and record-draft requests are made from: a stopped
// cloud opportunity ("OPP-1") whose last call "CALL-1" has ended with declared speakers, and
// imported briefs and notes to prepare from. Header-only so no target has to list them.
namespace norvail::test {

inline constexpr const char* draftCallID = "CALL-1";

// The ended call session every draft builder uses.
inline CallSession endedCall(std::string id = draftCallID)
{
    CallSession session;
    session.id = std::move(id);
    session.startedAt = 800'000'000.0;
    session.endedAt = 800'003'600.0;
    session.sourceDescription = "Meeting";
    session.cloudEnabled = true;
    session.noticeConfirmed = true;
    session.speakersDeclared = true;
    return session;
}

// A finalized lead-side meeting line of the draft call, captured at `start`.
inline Source leadLine(std::string id, std::string text, double start)
{
    return speechSource(std::move(id), std::move(text), draftCallID, start + 1, Speaker::leadSide,
        Channel::meeting);
}

// A finalized consultant microphone line of the draft call, captured at `start`.
inline Source consultantLine(std::string id, std::string text, double start)
{
    return speechSource(std::move(id), std::move(text), draftCallID, start + 1, Speaker::consultant,
        Channel::microphone);
}

// A stopped cloud record whose only session is the ended draft call.
inline OpportunityState draftableState(std::vector<Source> sources)
{
    OpportunityState state = stateWithSources(std::move(sources));
    state.mode = ProcessingMode::cloud;
    state.phase = ProcessingPhase::stopped;
    state.sessions = std::vector<CallSession> { endedCall() };
    return state;
}

// A finalized imported brief of the sample opportunity.
inline Source importedBrief(std::string id, std::string text, std::int64_t revision = 1)
{
    return makeSource(sampleOpportunityID, revision, std::move(text), Channel::imported,
        SourceFinality::finalized, 0, std::move(id));
}

// A stopped record holding these preparation sources.
inline OpportunityState preparableState(std::vector<Source> sources)
{
    OpportunityState state = stateWithSources(std::move(sources));
    state.phase = ProcessingPhase::stopped;
    return state;
}

// A draft answer's reference to revision `revision` of source `id`, quoting `quote`.
inline Json refTo(std::string id, std::string quote, std::int64_t revision = 1)
{
    return Json { { "id", std::move(id) }, { "revision", revision },
        { "quote", std::move(quote) } };
}

// A draft answer's entry with null extras; `extras` overrides or adds keys.
inline Json draftEntry(
    std::string field, std::string text, JsonList refs, Json extras = Json::object())
{
    Json made = { { "field", std::move(field) }, { "text", std::move(text) },
        { "refs", std::move(refs.json) }, { "name", nullptr }, { "owner", nullptr },
        { "agreement", nullptr }, { "date", nullptr } };
    for (const auto& [key, value] : extras.items())
        made[key] = value;
    return made;
}

} // namespace norvail::test
