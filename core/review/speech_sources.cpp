/*
 * Finds the newest spoken line of an opportunity and returns its "id@revision" key. `isSpeech`
 * filters the lines, and `speechRank` orders speech of the current call by capture end. A shared
 * template scans any container of sources or source pointers from the back. The overloads differ
 * only in the source list, and `newestFinalizedKey` uses position alone, with no rank or channel
 * test.
 */
#include "core/review/speech_sources.h"

#include "core/review/current_call.h"
#include "core/review/current_record.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace norvail {

bool isSpeech(const Source& source)
{
    return source.finalized && !source.isProbableEcho()
        && (source.channel == Channel::microphone || source.channel == Channel::meeting);
}

double speechRank(const Source& source, const std::optional<std::string>& callID)
{
    // Speech of another session, or with a missing or non-finite capture end (NaN or infinity),
    // ranks at minus infinity, so among such lines position decides.
    if (callID && source.sessionID == *callID && isSpeech(source) && source.captureEndUptime
        && std::isfinite(*source.captureEndUptime))
        return *source.captureEndUptime;
    return -std::numeric_limits<double>::infinity();
}

namespace {

template <typename Sources, typename Access>
std::optional<std::string> newestSpeechKeyAmong(const OpportunityState& state,
    const Sources& sources, Access access, const std::optional<std::set<std::string>>& allowedIDs)
{
    const std::optional<std::string> callID = currentCallSessionID(state);
    const Source* newest = nullptr;
    // The initial value is never compared: the first accepted source is taken whatever its rank,
    // because the rank test applies only once `newest` is set.
    double newestRank = 0;
    // From the end, so that a later position wins a tie by being seen first: an earlier one must
    // rank strictly higher. The rank is tested before the opportunity id and the allowed ids, so
    // most sources are passed over without comparing strings.
    for (auto element = std::rbegin(sources); element != std::rend(sources); ++element) {
        const Source& source = access(*element);
        if (!isSpeech(source))
            continue;
        const double rank = speechRank(source, callID);
        // Keeps a source only when its rank is strictly greater. With ranks 5, 7, 7 by position,
        // the third source is taken first, and the second, equal at 7, is skipped.
        if (newest != nullptr && !(rank > newestRank))
            continue;
        // A higher-ranked source of another opportunity, or one outside `allowedIDs`, is skipped
        // without replacing the current choice.
        if (source.opportunityID != state.id || (allowedIDs && !allowedIDs->contains(source.id)))
            continue;
        newest = &source;
        newestRank = rank;
    }
    if (newest == nullptr)
        return std::nullopt;
    return sourceRevisionKey(newest->id, newest->revision);
}

} // namespace

std::optional<std::string> newestSpeechKey(const OpportunityState& state,
    const std::vector<Source>& sources, const std::optional<std::set<std::string>>& allowedIDs)
{
    return newestSpeechKeyAmong(
        state, sources, [](const Source& source) -> const Source& { return source; }, allowedIDs);
}

std::optional<std::string> newestSpeechKey(
    const LatestSourceIndex& latest, const std::optional<std::set<std::string>>& allowedIDs)
{
    // `ordered()` yields pointers, hence the dereferencing accessor; the index's state supplies
    // the opportunity id and call id.
    return newestSpeechKeyAmong(
        latest.state(), latest.ordered(),
        [](const Source* source) -> const Source& { return *source; }, allowedIDs);
}

std::optional<std::string> newestSpeechKey(
    const OpportunityState& state, const std::optional<std::set<std::string>>& allowedIDs)
{
    // Builds a fresh index for this one lookup.
    return newestSpeechKey(LatestSourceIndex(state), allowedIDs);
}

std::optional<std::string> newestFinalizedKey(
    const OpportunityState& state, const std::optional<std::set<std::string>>& allowedIDs)
{
    const LatestSourceIndex latest(state);
    const std::vector<const Source*>& ordered = latest.ordered();
    // The last finalized source in the index's order wins with no rank test, whatever its channel
    // or echo flag.
    for (auto source = ordered.rbegin(); source != ordered.rend(); ++source) {
        if ((*source)->finalized && (*source)->opportunityID == state.id
            && (!allowedIDs || allowedIDs->contains((*source)->id)))
            return sourceRevisionKey((*source)->id, (*source)->revision);
    }
    return std::nullopt;
}

} // namespace norvail
