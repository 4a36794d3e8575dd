#pragma once

#include "core/clock/clock.h"
#include "core/provider/reasoning_input.h"
#include "core/record/analysis_result.h"

#include <string_view>

namespace norvail::CoachRequest {

// Coaching answers of this size or more are refused unread.
inline constexpr std::size_t maxAnswerBytes = 262'144;

// The analysis of the answer text to a `full`, `live`, `deep` or `plan` request, checked against
// the request's input and tried on the engine before it is returned. Nothing of the model's
// output is repaired: duplicate, already decided or consultant-revised observations and a
// question that repeats what the consultant saw are dropped silently; anything else that does
// not hold rejects the whole answer. Throws `GeminiError` `invalidResponse` for an oversized or
// unreadable answer, one that does not fit the request's profile, too many observations or
// recommendations, or an empty or over-long question or recommendation field; `EngineError`
// `invalidSource` for any citation the request may not make or the state does not support, and
// for numbers that the cited quotes do not contain; the errors of the call plan's validation;
// and the engine's refusal of the result. New claims, recommendations and the plan take their
// ids from `ids`; the insights and plan are dated by `clock`.
[[nodiscard]] AnalysisResult decodeJSON(std::string_view text, const ReasoningInput& input,
    const WallClock& clock, IdentifierSource& ids);

} // namespace norvail::CoachRequest
