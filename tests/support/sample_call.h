#pragma once

#include "core/record/analysis_result.h"
#include "core/record/call_session.h"
#include "core/record/claim.h"
#include "core/record/cue.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <optional>
#include <string>
#include <vector>

// Records in the middle of a call, for the engine tests: the sample opportunity ("OPP-1",
// generation "GEN-1") in phase active with one running call "CALL" whose notice is confirmed.
namespace norvail::test {

inline constexpr const char* sampleCallID = "CALL";

// Two lines the lead says in the sample call: the volume and who owns the approval.
inline constexpr const char* sampleLeadLine = "We get forty invoices a week";
inline constexpr const char* sampleOwnerLine = "Finance owns the approval";

// A running session with its notice confirmed, started at 0, no cloud, speakers undeclared.
[[nodiscard]] CallSession confirmedSession(std::string id, bool speakersDeclared = false);

// The sample opportunity, active in the confirmed call "CALL", holding these sources.
[[nodiscard]] OpportunityState activeCallState(
    std::vector<Source> sources = {}, bool speakersDeclared = false);

// A finalized line of the call "CALL" without a speaker, ending at `captureEnd`.
[[nodiscard]] Source callLine(std::string id, std::string text, Channel channel, double captureEnd);

// An add proposal of the sample opportunity whose claim is the whole quote of revision 1 of
// `sourceID`, based on the given revisions.
[[nodiscard]] Proposal quotedProposal(std::string id, std::string claimID, std::string sourceID,
    std::string quote, std::int64_t baseAccepted = 0, std::int64_t baseWorking = 0,
    Checkpoint checkpoint = Checkpoint::pain);

// A displayed cue of the sample generation at working revision 0, expiring far after the
// harness's clock, keyed `key`.
[[nodiscard]] Cue offeredCue(std::string id, std::string key, std::vector<SourceRef> refs = {},
    Checkpoint checkpoint = Checkpoint::workflow);

// An analysis with nothing in it that fits `state` as it is: its generation, revisions and
// opportunity, on the insights too.
[[nodiscard]] AnalysisResult analysisFitting(const OpportunityState& state);

} // namespace norvail::test
