/*
 * Builds the coaching-mode lane line from the reasoning efforts that the provider and model use
 * for the quick pick and the call plan, turning each effort into a readable label.
 */
#include "core/presentation/coaching_mode_text.h"

#include "core/provider/reasoning_profile.h"

#include <cctype>
#include <fmt/format.h>

namespace norvail::CoachingModeText {

std::string effortLabel(std::optional<std::string_view> effort)
{
    if (!effort)
        return "provider default";
    if (*effort == "none")
        return "no reasoning";
    std::string label(*effort);
    // Only the first byte is uppercased, so "medium" becomes "Medium", and an empty effort stays
    // empty.
    if (!label.empty())
        label.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(label.front())));
    return label;
}

std::string laneLine(AIProvider provider, std::string_view model)
{
    return fmt::format("Fast lane: {} · Thinker: {}",
        effortLabel(reasoningEffort(provider, model, ReasoningProfile::pick)),
        effortLabel(reasoningEffort(provider, model, ReasoningProfile::plan)));
}

} // namespace norvail::CoachingModeText
