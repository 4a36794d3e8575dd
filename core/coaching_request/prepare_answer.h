#pragma once

#include "core/clock/clock.h"
#include "core/provider/ai_provider.h"
#include "core/provider/reasoning_input.h"
#include "core/record/prepare_brief.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace norvail {

namespace CoachRequest {

// Answers of this size or more are refused unread.
inline constexpr std::size_t maxPrepareAnswerBytes = 65'536;
// More question or watch-for elements than this fail the whole answer.
inline constexpr std::size_t maxPrepareAnswerElements = 16;

// The brief the engine will accept from a preparation answer: questions and cautions whose
// quotes, numbers, names and calendar words check out against the window and the name, at most
// 5 and 3 of them in answer order, repeats dropped; a fit only with an expertise profile. Every
// element left out is counted in `droppedCount`. Throws `GeminiError` `invalidResponse` for an
// answer of 65,536 bytes or more, an input of another profile, an answer that is not an object
// with "questions" and "watchFor" arrays, or more than 16 elements in either; the contract's
// failures when the input no longer yields a contract; the `EngineError` with which the engine
// refuses to store the result on a copy of the input's record.
// Ids come from `ids`, the creation date from `clock`.
[[nodiscard]] PrepareBrief decodePrepare(std::string_view answer, const ReasoningInput& input,
    const WallClock& clock, const CaptureClock& captureClock, IdentifierSource& ids);

} // namespace CoachRequest

namespace ProviderRequest {

// A provider's successful answer to a preparation request: its answer text (`answerText`, with
// the provider's size, error, tier and completion checks) read by `CoachRequest::decodePrepare`.
// The failures of both pass through unchanged.
[[nodiscard]] PrepareBrief decodePrepare(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock,
    const CaptureClock& captureClock, IdentifierSource& ids);

} // namespace ProviderRequest

} // namespace norvail
