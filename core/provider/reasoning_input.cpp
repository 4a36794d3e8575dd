/*
 * Builds a ReasoningInput by moving each argument into its member, passing only the expertise
 * profile through a cleaning step first.
 */
#include "core/provider/reasoning_input.h"

#include "core/record/consultant_profile.h"

#include <utility>

namespace norvail {

static std::optional<std::string> cleanedProfile(std::optional<std::string> profile)
{
    if (!profile)
        return std::nullopt;
    std::string cleaned = ConsultantProfile::sanitized(*profile);
    // A profile that sanitizing leaves empty is stored as absent, so consumers test presence
    // rather than emptiness.
    if (cleaned.empty())
        return std::nullopt;
    return cleaned;
}

ReasoningInput::ReasoningInput(OpportunityState snapshot, AnalysisWindow pieces,
    std::set<std::string> citableIDs, bool isRecap, ReasoningProfile kind,
    std::vector<std::string> shownCues, std::optional<std::string> expertiseProfile,
    std::optional<std::string> draftSession)
    : state(std::move(snapshot))
    , window(std::move(pieces))
    , allowedIDs(std::move(citableIDs))
    , recap(isRecap)
    , profile(kind)
    , recentlyShown(std::move(shownCues))
    , consultantProfile(cleanedProfile(std::move(expertiseProfile)))
    , draftSessionID(std::move(draftSession))
{
}

} // namespace norvail
