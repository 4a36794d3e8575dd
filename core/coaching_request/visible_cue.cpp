#include "core/coaching_request/visible_cue.h"

#include "core/domain/current_sources.h"

#include <algorithm>

namespace norvail {

// A source a preparation may use: an imported statement or a typed note (not one a conflict
// review wrote), finalized, with no speaker, origin or echo flag.
static bool isPreparationSource(const Source& source, const OpportunityState& state)
{
    const bool preparationChannel = source.channel == Channel::imported
        || (source.channel == Channel::note && !source.text.starts_with("User conflict review: "));
    return source.opportunityID == state.id && source.finalized && !source.isProbableEcho()
        && !source.speaker && !source.origin && preparationChannel;
}

std::optional<Cue> visibleCue(
    const OpportunityState& state, const std::set<std::string>& allowedIDs)
{
    if (!state.cue)
        return std::nullopt;
    const Cue& cue = *state.cue;
    if (!std::ranges::all_of(
            cue.refs, [&](const SourceRef& ref) { return allowedIDs.contains(ref.id); }))
        return std::nullopt;
    if (!cue.origin)
        return cue;
    // The opening cue rests on the brief and notes; a model that may not see them may not see it.
    const std::vector<Source> latest = latestSources(state);
    const bool preparationAllowed = std::ranges::any_of(latest, [&](const Source& source) {
        return isPreparationSource(source, state) && allowedIDs.contains(source.id);
    });
    if (!preparationAllowed)
        return std::nullopt;
    return cue;
}

} // namespace norvail
