#pragma once

#include "core/clock/clock.h"
#include "core/provider/http_request.h"
#include "core/provider/reasoning_input.h"
#include "core/record/analysis_result.h"

#include <string_view>

// Every model request to Google Gemini and the reading of its coaching answers.
namespace norvail::CoachRequest {

// The generateContent request of `input` for `model`: the key only in "x-goog-api-key", the
// contract's instructions, payload and schema in the body with "maxOutputTokens" 4096, and the
// profile's time-out. `draft` and `prepare` requests may be built after the call ended; every
// other request needs a running cloud call. Throws `EngineError` `invalidSource` for an empty
// window or a window source that is not allowed, of another opportunity or not finalized; the
// `GeminiError` of the base request (`notAuthorized`, `invalidModel`, `contextTooLarge`,
// `invalidResponse`); and the contract's errors.
[[nodiscard]] HTTPRequest build(
    const ReasoningInput& input, std::string_view key, std::string_view model);

// The analysis in a Gemini answer body to a `full`, `live`, `deep` or `plan` request. Throws
// `GeminiError` `invalidResponse` for a body of 262,144 bytes or more, the errors of
// `GeminiResponse::jsonData`, and those of `decodeJSON`.
[[nodiscard]] AnalysisResult decode(std::string_view body, const ReasoningInput& input,
    const WallClock& clock, IdentifierSource& ids);

} // namespace norvail::CoachRequest
