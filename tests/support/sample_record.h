#pragma once

#include "core/record/call_session.h"
#include "core/record/claim.h"
#include "core/record/cue.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small builders of record pieces for the query tests: one opportunity ("OPP-1", generation
// "GEN-1"), finalized note sources, claims, proposals and cues with readable defaults.
namespace norvail::test {

inline constexpr const char* sampleOpportunityID = "OPP-1";
inline constexpr const char* sampleGeneration = "GEN-1";

// A finalized source of the sample opportunity, created at 0.
[[nodiscard]] Source noteSource(std::string id, std::string text, std::int64_t revision = 1);
// A finalized call line of `session`, with the given capture end and speaker.
[[nodiscard]] Source speechSource(std::string id, std::string text, std::string session,
    double captureEnd, std::optional<Speaker> speaker = Speaker::leadSide,
    Channel channel = Channel::meeting, std::int64_t revision = 1);

// The sample opportunity holding these sources, every other field as a new record has it.
[[nodiscard]] OpportunityState stateWithSources(std::vector<Source> sources);

[[nodiscard]] SourceRef ref(std::string id, std::int64_t revision, std::string quote);
// Citations of revision 1 of "S1" and "S2" quoting "one" and "two".
inline const SourceRef refOne = ref("S1", 1, "one");
inline const SourceRef refTwo = ref("S2", 1, "two");

[[nodiscard]] Claim claim(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs,
    Attribution attribution = Attribution::customerReport, bool sufficient = false);

// A proposal of the sample opportunity and generation at base revisions 0.
[[nodiscard]] Proposal proposal(std::string id, ProposalOperation operation, Claim claim,
    std::optional<std::string> target = std::nullopt);

// The sample opportunity in an active call "CALL" (running, not ended) holding these sources.
[[nodiscard]] OpportunityState stateInCall(std::vector<Source> sources);

// A call session started at 0; ended at `endedAt` when given.
[[nodiscard]] CallSession callSession(std::string id, std::optional<Date> endedAt = std::nullopt);

// A displayed cue of the sample generation expiring at `expiresAt`.
[[nodiscard]] Cue cue(std::string id, Checkpoint checkpoint, std::vector<SourceRef> refs,
    std::string key, Date expiresAt = 1'000'000.0);

// A live call's record for speed checks: `sourceCount` call lines of about 100 characters
// (every tenth corrected once, so it has two revisions), `claimCount` accepted claims and
// `proposalCount` pending proposals (adds and replaces of accepted claims) citing them, a
// current call plan with three moves, a current listening quick pick and a shown cue, all of
// which still hold. Deterministic.
[[nodiscard]] OpportunityState liveCallState(
    std::size_t sourceCount, std::size_t claimCount, std::size_t proposalCount);

} // namespace norvail::test
