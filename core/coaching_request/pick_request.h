#pragma once

#include "core/clock/clock.h"
#include "core/json/json_coding.h"
#include "core/provider/coach_contract.h"
#include "core/provider/reasoning_input.h"
#include "core/record/quick_pick.h"

#include <string>
#include <string_view>

// The fast pick of the two-model coaching mode: which prepared move of the current call plan
// fits the moment the lead pauses.
namespace norvail::CoachRequest {

// The longest pick answer text read, exclusive.
inline constexpr std::size_t maxPickAnswerBytes = 16'384;

// The system instructions of every pick request.
[[nodiscard]] const std::string& pickInstructions();

// The speech key ("id@revision") a pick request answers to: the newest speech among the allowed
// sources, which must be the last source of the input's window. Throws `EngineError`
// `invalidSource` when there is no allowed speech, the window is empty, or its last source is not
// that newest speech of this opportunity.
[[nodiscard]] std::string pickBinding(const ReasoningInput& input);

// The instructions, payload and schema of a pick request. `context` is the coaching payload the
// contract built for the same input; only its "recentlyAsked" and "currentQuestion" are taken.
// Throws `EngineError` `staleProposal` without a current call plan that still has a move, and
// the binding's `invalidSource`.
[[nodiscard]] CoachContract pickContract(const ReasoningInput& input, const Json& context);

// The checked pick of an answer text. Throws `GeminiError` `invalidResponse` for a text of
// 16,384 bytes or more, an input that is not a pick input, a text that is not a pick answer, a
// pick naming no move of the current plan, or a rewording without a pick; `EngineError`
// `staleProposal` when no current plan with a move exists; the binding's `invalidSource`; and
// the engine's refusal of the pick (tried on a copy of the state, at `clock`'s time). A rewording
// that is too long or states a number, name or date its move does not is not an error: the
// move's own text is used and `rewordDropped` set.
[[nodiscard]] QuickPick decodePick(
    std::string_view text, const ReasoningInput& input, const WallClock& clock);

} // namespace norvail::CoachRequest
