#pragma once

#include "core/provider/reasoning_input.h"
#include "core/record/opportunity_state.h"

#include <cstddef>
#include <string>
#include <vector>

// Running cloud calls and the coaching inputs built from them, for the tests and benchmarks of
// coaching requests. They use the sample opportunity of sample_record.h ("OPP-1", generation
// "GEN-1", call "CALL").
namespace norvail::test {

// The sample opportunity in a running cloud call: mode cloud, phase active, call "CALL" open,
// one finalized line per text with ids "s1", "s2", … captured in that order (line n ends at
// n seconds). Lines come from the lead side over the meeting audio, or, with `alternate`, every
// even line from the consultant's microphone.
// Two lines of a call, for the requests built over `runningCloudCall`.
inline const std::vector<std::string> twoCallLines
    = { "We get 40 claims a day.", "Marta checks each one by hand." };

[[nodiscard]] OpportunityState runningCloudCall(
    const std::vector<std::string>& lines, bool alternate = false);

// The input of `profile` over `state`: the window holds the latest revisions of `windowIDs`
// (of every source when empty) keyed "id@revision", every source of the state may be cited,
// no recap, no shown cues, no expertise profile.
[[nodiscard]] ReasoningInput coachingInput(const OpportunityState& state, ReasoningProfile profile,
    const std::vector<std::string>& windowIDs = {});

// Text of exactly `count` ASCII characters: "We file every claim by hand. " repeated and cut.
[[nodiscard]] std::string textOfLength(std::size_t count);

} // namespace norvail::test
