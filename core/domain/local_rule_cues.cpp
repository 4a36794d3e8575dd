/*
 * Decides when a displayed cue from a local rule has been overtaken by newer talk in the running
 * call. `isSuperseded` finds the active call and then the newest usable transcript line in it. It
 * reports the cue stale unless every reference names exactly that line's id and revision.
 */
#include "core/domain/local_rule_cues.h"

#include "core/domain/current_sources.h"

#include <limits>
#include <string>
#include <string_view>

namespace norvail::LocalRules {

namespace {

constexpr std::string_view localRulePrefix = "local-rule-";
constexpr std::string_view handoffPrefix = "local-rule-human-handoff-";
constexpr std::string_view durationEstimatePrefix = "local-rule-duration-estimate-";

bool isFollowUpKey(std::string_view key)
{
    // Cues with these keys weigh the consultant's own lines too. Other local-rule cues weigh only
    // the other speakers.
    return key.starts_with(handoffPrefix) || key.starts_with(durationEstimatePrefix);
}

// The id of the call in progress: the last session, while it has not ended.
std::optional<std::string> activeCall(const OpportunityState& state)
{
    if (!state.sessions || state.sessions->empty() || state.sessions->back().endedAt)
        return std::nullopt;
    return state.sessions->back().id;
}

// The newest transcript line of the call by capture end; a later line wins a tie and a line
// without a capture end counts as the oldest.
std::optional<Source> latestEvidence(const OpportunityState& state, const std::string& callID, bool includingConsultant)
{
    std::optional<Source> newest;
    // Starting at minus infinity and comparing with >= means a line without a capture end is still
    // picked when it is the only one, and the later line wins any tie.
    double newestEnd = -std::numeric_limits<double>::infinity();
    for (const Source& source : latestSources(state)) {
        if (source.sessionID != callID || source.opportunityID != state.id || !source.finalized
            || source.isProbableEcho()
            || (source.channel != Channel::microphone && source.channel != Channel::meeting))
            continue;
        if (!includingConsultant && source.speaker == Speaker::consultant)
            continue;
        const double end = source.captureEndUptime.value_or(-std::numeric_limits<double>::infinity());
        if (!newest || end >= newestEnd) {
            newest = source;
            newestEnd = end;
        }
    }
    return newest;
}

}  // namespace

bool isSuperseded(const Cue& cue, const OpportunityState& state, std::optional<Date> publishingAt)
{
    (void)publishingAt;
    // Only automatic, displayed local-rule cues are candidates. Manual cues, cues with an origin
    // and cues with other keys are never superseded here.
    if (cue.lifecycle != CueLifecycle::displayed || cue.manual.value_or(false) || cue.origin
        || !cue.deduplicationKey.starts_with(localRulePrefix))
        return false;
    const std::optional<std::string> callID = activeCall(state);
    if (!callID)
        return false;
    const std::optional<Source> evidence = latestEvidence(state, *callID, isFollowUpKey(cue.deduplicationKey));
    // With no evidence line or no references, a candidate cue counts as superseded.
    if (!evidence || cue.refs.empty())
        return true;
    for (const SourceRef& ref : cue.refs) {
        if (ref.id != evidence->id || ref.revision != evidence->revision)
            return true;
    }
    return false;
}

}  // namespace norvail::LocalRules
