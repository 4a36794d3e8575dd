/*
 * Decides whether the questions card may ask for suggestions, and words its button, its citation
 * help and its fit pill.
 */
#include "core/presentation/suggested_questions.h"

#include "core/presentation/quoted_help.h"

namespace norvail {

bool canSuggest(const SuggestConditions& conditions) noexcept
{
    // Every flag must agree. Among phases only paused and finalizing block, so a stopped phase
    // still allows suggesting.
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
    std::string help = quotedHelp(refs, "From your brief: ");
    // An empty help text becomes nothing, so the card shows no citation line.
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
    // A value outside the enumeration also reads as unknown.
    return "Fit unknown";
}

} // namespace norvail
