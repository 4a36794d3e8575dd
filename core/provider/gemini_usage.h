#pragma once

#include "core/provider/token_counts.h"

#include <optional>
#include <string_view>

namespace norvail::CoachRequest {

// The token counts of a Gemini answer, from its "usageMetadata": input = "promptTokenCount",
// output = "candidatesTokenCount" + "thoughtsTokenCount". Gemini leaves a count of 0 out of its
// answers, so an absent count reads as 0 and a blocked or cut-off answer is still priced; a count
// that is present must be a whole number (null, text, fractions and Booleans give nothing).
// Nothing as well without a "usageMetadata" object, for a negative count, or when input or
// output exceeds 1,048,576.
[[nodiscard]] std::optional<TokenCounts> usage(std::string_view body);

} // namespace norvail::CoachRequest
