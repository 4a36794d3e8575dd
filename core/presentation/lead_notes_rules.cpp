/*
 * Decides which parts of the lead notes panel appear and how they are labelled. That covers
 * whether interest and fit have anything to show, how many items a limited list shows and its "+N
 * more" line, the text and tone of the interest and fit pills, and which help text stands in for a
 * fit that says nothing.
 */
#include "core/presentation/lead_notes_rules.h"

#include "core/presentation/quoted_help.h"
#include "core/presentation/suggested_questions.h"

#include <fmt/format.h>

namespace norvail::leadnotes {

bool interestShown(const std::optional<CallPlan::Interest>& interest) noexcept
{
    // An unclear level still shows when it comes with signals.
    return interest && (interest->level != InterestLevel::unclear || !interest->signals.empty());
}

bool fitSilent(const CallPlan::Fit& fit) noexcept
{
    // A fit is silent only when all three parts are empty or unknown; one match is enough to show
    // it.
    return fit.verdict == FitVerdict::unknown && fit.matches.empty() && fit.gaps.empty();
}

bool hasContent(const CallNotes& notes) noexcept
{
    return !notes.leadProfile.empty() || !notes.problem.confirmed.empty()
        || !notes.problem.suspected.empty() || interestShown(notes.interest)
        || (notes.fit && !fitSilent(*notes.fit)) || !notes.gaps.empty();
}

std::size_t shownCount(std::size_t count, std::optional<std::size_t> limit) noexcept
{
    // With count 8 and limit 5, five items show and `moreLine` gives "+3 more in the workspace";
    // no limit, or a limit of at least the count, shows everything with no line.
    return limit ? std::min(count, *limit) : count;
}

std::optional<std::string> moreLine(std::size_t count, std::optional<std::size_t> limit)
{
    if (!limit || *limit >= count)
        return std::nullopt;
    return fmt::format("+{} more in the workspace", count - *limit);
}

std::string quotesHelp(const std::vector<SourceRef>& refs)
{
    return quotedHelp(refs, "Based on: ");
}

Pill interestPill(InterestLevel level) noexcept
{
    switch (level) {
    case InterestLevel::high:
        return { "High interest", Tone::green };
    case InterestLevel::some:
        return { "Some interest", Tone::blue };
    case InterestLevel::low:
        return { "Low interest", Tone::orange };
    case InterestLevel::unclear:
        // Unclear breaks out of the switch and falls to the default pill below.
        break;
    }
    return { "Interest unclear", Tone::secondary };
}

Pill fitPill(FitVerdict verdict) noexcept
{
    const std::string_view text = fitPillText(verdict);
    switch (verdict) {
    case FitVerdict::strong:
        return { text, Tone::green };
    case FitVerdict::partial:
        return { text, Tone::blue };
    case FitVerdict::weak:
        return { text, Tone::orange };
    case FitVerdict::unknown:
        // Unknown takes the secondary tone; the text always comes from `fitPillText`.
        break;
    }
    return { text, Tone::secondary };
}

HelpContent helpContent(const std::optional<CallPlan::Fit>& fit, bool hasProfile) noexcept
{
    // A fit with content shows itself. Otherwise the help asks for expertise only when no profile
    // is saved.
    if (fit && !fitSilent(*fit))
        return HelpContent::fit;
    return hasProfile ? HelpContent::notEnoughSaid : HelpContent::addExpertise;
}

std::string_view helpText(HelpContent content) noexcept
{
    switch (content) {
    case HelpContent::addExpertise:
        return "Add your expertise in Settings to see whether you can help.";
    case HelpContent::notEnoughSaid:
        return "Not enough said yet to compare their needs with your expertise.";
    // Fit has no help text, so `helpText` returns an empty view for it.
    case HelpContent::fit:
        break;
    }
    return {};
}

} // namespace norvail::leadnotes
