#pragma once

#include "core/json/json_coding.h"
#include "core/provider/coach_contract.h"
#include "core/provider/reasoning_input.h"

#include <string>

// The preparation request: questions to open the next call with, a likely fit and things to
// watch for, asked from the consultant's imported brief and typed notes only.
namespace norvail::CoachRequest {

// The six-line instructions of a preparation request (2,385 characters, no final line feed).
[[nodiscard]] const std::string& prepareInstructions();

// The answer schema: "questions" (at most 5, each with checkpoint, text, learns and at most 3
// refs), "likelyFit" (verdict and text) and "watchFor" (at most 3 texts), all required.
[[nodiscard]] Json prepareSchema();

// The instructions, context and schema of a preparation request. Throws `GeminiError`
// `notAuthorized` for the demo, a deleted record or one not stopped; `EngineError`
// `invalidSource` for a window piece that is not one of the record's latest preparation sources;
// `GeminiError` `contextTooLarge` for a piece over 16,000 characters. The context carries
// "omittedSegments" when the window left pieces of the preparation sources out, and the cleaned
// expertise profile when there is one.
[[nodiscard]] CoachContract prepareContract(const ReasoningInput& input);

} // namespace norvail::CoachRequest
