#pragma once

#include "core/provider/ai_provider.h"
#include "core/provider/token_counts.h"

#include <optional>
#include <string_view>

namespace norvail::ProviderRequest {

// The token counts an answer body reports, whatever its HTTP status, or nothing when the body
// does not report them in exactly the expected form. Gemini answers are read by
// `CoachRequest::usage`. OpenAI and Anthropic answers are read strictly: any sign of counting
// other than plain input and output tokens at the standard tier (cached or cache-written tokens,
// server tools, other tiers or speeds, unknown usage members, totals that do not add up) gives
// nothing, and so does a body of 262,144 bytes or more. For Anthropic's default model this is
// also the pricing check of the answer. Never throws.
[[nodiscard]] std::optional<TokenCounts> usage(
    std::string_view body, AIProvider provider, std::optional<std::string_view> model);

} // namespace norvail::ProviderRequest
