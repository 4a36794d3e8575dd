#include "core/presentation/suggested_questions.h"

namespace norvail {

bool canSuggest(const SuggestConditions& conditions) noexcept
{
    return conditions.ready && !conditions.isDemo && !conditions.callEngaged
        && !conditions.cloudBusy && !conditions.evaluationRunning
        && conditions.hasPreparationSources && conditions.phase != ProcessingPhase::paused
        && conditions.phase != ProcessingPhase::finalizing;
}

std::string_view suggestButtonLabel(bool hasCurrentBrief, bool stale, bool failedHere) noexcept
{
    return hasCurrentBrief || stale || failedHere ? "Suggest again" : "Suggest questions";
}

std::optional<std::string> citationHelp(const std::vector<SourceRef>& refs)
{
    std::string help;
    for (const SourceRef& ref : refs) {
        if (ref.quote.empty())
            continue;
        help += help.empty() ? "From your brief: " : " · ";
        help += "\u201C";
        help += ref.quote;
        help += "\u201D";
    }
    if (help.empty())
        return std::nullopt;
    return help;
}

std::string_view fitPillText(FitVerdict verdict) noexcept
{
    switch (verdict) {
    case FitVerdict::strong:
        return "Strong fit";
    case FitVerdict::partial:
        return "Partial fit";
    case FitVerdict::weak:
        return "Weak fit";
    case FitVerdict::unknown:
        return "Fit unknown";
    }
    return "Fit unknown";
}

} // namespace norvail
