#pragma once

#include "core/json/json_coding.h"
#include "core/provider/coach_contract.h"
#include "core/provider/reasoning_input.h"

#include <string>

// The post-call record-draft request: record entries for the consultant to review, drafted from
// one ended call's transcript.
namespace norvail::CoachRequest {

// The nine-line instructions of a record-draft request (3,845 characters, no final line feed).
[[nodiscard]] const std::string& draftInstructions();

// The answer schema: "items" (at most 23), each with field, text, at most 3 refs and the
// nullable "name", "owner", "agreement" and "date", all required.
[[nodiscard]] Json draftSchema();

// The instructions, context and schema of a record-draft request. Throws `GeminiError`
// `notAuthorized` without a draft session, or when that call cannot be drafted (`canDraftRecord`);
// `EngineError` `invalidSource` for a window piece that is not a finalized, non-echo microphone or
// meeting line of that call; `GeminiError` `contextTooLarge` for a piece over 16,000 characters;
// `JSONError` when the context cannot be written. The context carries the call's coach notes only
// as far as their quotes occur in the window, and never their quotes.
[[nodiscard]] CoachContract draftContract(const ReasoningInput& input);

} // namespace norvail::CoachRequest
