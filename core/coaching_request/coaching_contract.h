#pragma once

#include "core/provider/coach_contract.h"
#include "core/provider/reasoning_input.h"

// The coaching contract: what a request of each profile says to the model, whatever the
// provider.
namespace norvail::CoachRequest {

// Longest window source a request may carry, in characters.
inline constexpr std::size_t maxSourceCharacters = 16'000;

// How many of the cues last shown a request carries, and an answer may refer to.
inline constexpr std::size_t maxRecentlyShown = 8;

// The instructions, payload text and answer schema of a request for `input`. A pure function of
// the input: it reads the state inside it and changes nothing. Probable echoes are taken out of
// the window first. Throws `EngineError` `invalidSource` when the window is then empty, no source
// may be cited, or a window source is not allowed, of another opportunity or not finalized;
// `GeminiError` `notAuthorized` for the demo, a deleted opportunity, a mode other than cloud or a
// phase other than active or finalizing (`plan` and `pick` need active); `contextTooLarge` for a
// window source over 16,000 characters; and the errors of the quick-pick contract for `pick`.
[[nodiscard]] CoachContract contract(const ReasoningInput& input);

} // namespace norvail::CoachRequest
