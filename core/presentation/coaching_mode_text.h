#pragma once

#include "core/provider/ai_provider.h"

#include <optional>
#include <string>
#include <string_view>

// The lane line of the coaching-mode setting.
namespace norvail::CoachingModeText {

// "provider default" without an effort, "no reasoning" for "none", else the effort capitalised.
[[nodiscard]] std::string effortLabel(std::optional<std::string_view> effort);

// "Fast lane: Low · Thinker: Medium": the quick pick's and the call plan's efforts.
[[nodiscard]] std::string laneLine(AIProvider provider, std::string_view model);

} // namespace norvail::CoachingModeText
