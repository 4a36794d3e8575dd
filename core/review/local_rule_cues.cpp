/*
 * Implements the shared checks on local-rule cues: the active call, its newest qualifying speech
 * line, whether the cloud already handled a line, and whether anyone said how time was measured.
 * isSuperseded combines these to decide if a shown rule cue still fits the call.
 * permitsFollowUpReplacement and repeatsDeliveredFollowUp guard a follow-up against the model's
 * cues and questions. Each query also has an OpportunityState overload that wraps the state in a
 * CurrentRecord and calls the record version.
 */
#include "core/review/local_rule_cues.h"

#include "core/review/current_record.h"
#include "core/review/quick_pick_currency.h"
#include "core/text/text_pattern.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace norvail::LocalRules {

bool isFollowUpKey(std::string_view key) noexcept
{
    return key.starts_with(handoffKeyPrefix) || key.starts_with(durationEstimateKeyPrefix);
}

std::optional<std::string> activeCallID(const OpportunityState& state)
{
    // Only the last session is examined, so an earlier session left without an end never counts as
    // active.
    if (!state.sessions || state.sessions->empty() || state.sessions->back().endedAt)
        return std::nullopt;
    return state.sessions->back().id;
}

static bool isSpeechChannel(Channel channel) noexcept
{
    return channel == Channel::microphone || channel == Channel::meeting;
}

std::optional<Source> latestCallEvidence(
    const CurrentRecord& record, std::string_view callID, bool includingConsultant)
{
    // Walking the stored list and keeping only each id's latest revision visits the latest
    // sources in their own order without copying them.
    const OpportunityState& state = record.state();
    const LatestSourceIndex& latest = record.latest();
    const Source* newest = nullptr;
    double newestEnd = -std::numeric_limits<double>::infinity();
    for (const Source& source : state.sources) {
        if (source.sessionID != callID || source.opportunityID != state.id || !source.finalized
            || source.isProbableEcho() || !isSpeechChannel(source.channel))
            continue;
        // Lines without a speaker are not known to be the consultant's, so they count.
        if (!includingConsultant && source.speaker == Speaker::consultant)
            continue;
        // Only the element the index chose for its id passes this pointer test, so older revisions
        // and equal-revision duplicates other than the chosen one are skipped.
        if (latest.find(source.id) != &source)
            continue;
        const double end
            = source.captureEndUptime.value_or(-std::numeric_limits<double>::infinity());
        // The `>=` lets the later element win a tie. For example, two qualifying lines that both
        // lack a capture end (minus infinity) resolve to the one later in the list.
        if (newest == nullptr || end >= newestEnd) {
            newest = &source;
            newestEnd = end;
        }
    }
    if (newest == nullptr)
        return std::nullopt;
    return *newest;
}

std::optional<Source> latestCallEvidence(
    const OpportunityState& state, std::string_view callID, bool includingConsultant)
{
    return latestCallEvidence(CurrentRecord(state), callID, includingConsultant);
}

bool cloudHandled(const Source& source, const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    if (state.mode != ProcessingMode::cloud)
        return false;
    // The key is built from both id and revision, so an analysed earlier revision does not count
    // for a newer one.
    const std::string key = sourceRevisionKey(source.id, source.revision);
    if (state.analyzedKeys && state.analyzedKeys->contains(key))
        return true;
    // The quick pick counts only while pickIsCurrent still accepts it.
    return state.quickPick && state.quickPick->newestSourceKey == key
        && pickIsCurrent(record, *state.quickPick);
}

bool cloudHandled(const Source& source, const OpportunityState& state)
{
    return cloudHandled(source, CurrentRecord(state));
}

static const TextPattern& timeMeasuredPattern(Language language)
{
    // Both patterns are built once, on first use; every language other than Spanish uses the
    // English one.
    static const TextPattern english(
        R"(\b(?:based on|according to|timed|timer|stopwatch|timestamps?|logs?|logbook|track(?:ed|ing)?|measure(?:d|ment)?|estimating|calculate[ds]?)\b)",
        TextPattern::Case::insensitive);
    static const TextPattern spanish(
        R"(\b(?:seg[uú]n|cron[oó]metro|registros?|medimos|medido|medir|calculamos|estimar)\b)",
        TextPattern::Case::insensitive);
    return language == Language::spanish ? spanish : english;
}

bool hasTimeMeasurementEvidence(const CurrentRecord& record, std::string_view callID)
{
    const OpportunityState& state = record.state();
    const TextPattern& measured = timeMeasuredPattern(state.language);
    const LatestSourceIndex& latest = record.latest();
    // Unlike latestCallEvidence, this test accepts lines from any speaker and does not check the
    // opportunity id.
    for (const Source& source : state.sources) {
        if (source.sessionID != callID || !source.finalized || source.isProbableEcho()
            || !isSpeechChannel(source.channel))
            continue;
        if (latest.find(source.id) == &source && measured.occursIn(source.text))
            return true;
    }
    return false;
}

bool hasTimeMeasurementEvidence(const OpportunityState& state, std::string_view callID)
{
    return hasTimeMeasurementEvidence(CurrentRecord(state), callID);
}

static std::set<SourceRef> refSet(const std::vector<SourceRef>& refs)
{
    return std::set<SourceRef>(refs.begin(), refs.end());
}

// The cloud put the follow-up's own question, on the same quotes, and that question was
// already retired: the follow-up is what the consultant saw of it, so it stays.
static bool cloudRetiredTheSameQuestion(const Cue& cue, const OpportunityState& state)
{
    // Only a question from the current generation can count as the cloud's version of the
    // follow-up.
    if (!state.insights || state.insights->generation != state.generation
        || !state.insights->question)
        return false;
    const ModelQuestion& question = *state.insights->question;
    return state.retiredCueKeys.contains(question.deduplicationKey())
        && ModelQuestion::comparableText(question.text) == ModelQuestion::comparableText(cue.text)
        && refSet(question.refs) == refSet(cue.refs);
}

bool isSuperseded(const Cue& cue, const CurrentRecord& record, std::optional<Date> publishingAt)
{
    const OpportunityState& state = record.state();
    // Manual cues, opening cues and cues without the rule prefix are never superseded here.
    if (cue.lifecycle != CueLifecycle::displayed || cue.manual.value_or(false) || cue.origin
        || !cue.deduplicationKey.starts_with(ruleKeyPrefix))
        return false;
    const std::optional<std::string> callID = activeCallID(state);
    if (!callID)
        return false;
    const bool followUp = isFollowUpKey(cue.deduplicationKey);
    // Follow-ups may rest on the consultant's own lines; other rule cues look only at lines from
    // other speakers.
    const std::optional<Source> evidence
        = latestCallEvidence(record, *callID, /*includingConsultant=*/followUp);
    // With no qualifying line, or no citations, the cue has nothing current to rest on and counts
    // as superseded.
    if (!evidence || cue.refs.empty())
        return true;
    // Every citation must name the newest line's exact id and revision, so a cue resting on an
    // older line is superseded as soon as newer speech arrives.
    const bool restsOnEvidence
        = std::all_of(cue.refs.begin(), cue.refs.end(), [&](const SourceRef& ref) {
              return ref.id == evidence->id && ref.revision == evidence->revision;
          });
    if (!restsOnEvidence)
        return true;
    if (cue.deduplicationKey.starts_with(durationEstimateKeyPrefix)) {
        if (publishingAt) {
            // For example, a line created at 100 and a cue offered at 110 give an age of 10,
            // inside the 12-second window. At 113 the age is 13 and the cue is superseded, as it
            // also is for a negative age.
            const double age = *publishingAt - evidence->createdAt;
            if (age > durationEstimateWindow || age < 0)
                return true;
        }
        // Once anyone on the call has said how the time was measured, the estimate follow-up
        // counts as superseded.
        if (hasTimeMeasurementEvidence(record, *callID))
            return true;
    }
    // A follow-up yields to the cloud's handling of its line, unless the cloud's matching question
    // was already retired.
    if (followUp && cloudHandled(*evidence, record))
        return !cloudRetiredTheSameQuestion(cue, state);
    return false;
}

bool isSuperseded(const Cue& cue, const OpportunityState& state, std::optional<Date> publishingAt)
{
    return isSuperseded(cue, CurrentRecord(state), publishingAt);
}

bool permitsFollowUpReplacement(const Cue& offered, const std::optional<Cue>& shown, Date now)
{
    if (!isFollowUpKey(offered.deduplicationKey))
        return true;
    // With no shown cue, a cue that is not displayed, or an expired one, any replacement is
    // allowed.
    if (!shown || shown->lifecycle != CueLifecycle::displayed || shown->expiresAt <= now)
        return true;
    // The opening cue, a cue the consultant set and another local cue are never displaced.
    if (shown->origin || shown->manual.value_or(false)
        || !shown->deduplicationKey.starts_with(modelKeyPrefix))
        return false;
    // Both input ends must be known. For example, a shown end of 40.0 and an offered end of 42.5
    // permit the replacement, while equal ends do not.
    return shown->inputEndUptime && offered.inputEndUptime
        && *shown->inputEndUptime < *offered.inputEndUptime;
}

bool repeatsDeliveredFollowUp(
    const ModelQuestion& question, const OpportunityState& state, Date now)
{
    if (!state.cue || !isFollowUpKey(state.cue->deduplicationKey))
        return false;
    const Cue& cue = *state.cue;
    const bool sameText
        = ModelQuestion::comparableText(question.text) == ModelQuestion::comparableText(cue.text);
    switch (cue.lifecycle) {
    case CueLifecycle::asked:
    case CueLifecycle::dismissed:
    case CueLifecycle::answered: {
        // A delivered follow-up is repeated only when it rests on exactly one line and every
        // question citation names that line's id and revision; a question without citations never
        // repeats it.
        if (cue.refs.size() != 1 || question.refs.empty())
            return false;
        const SourceRef& delivered = cue.refs.front();
        const bool sameLine
            = std::all_of(question.refs.begin(), question.refs.end(), [&](const SourceRef& ref) {
                  return ref.id == delivered.id && ref.revision == delivered.revision;
              });
        return sameLine && sameText;
    }
    case CueLifecycle::displayed:
    case CueLifecycle::pinned:
        // For a shown or pinned cue, the citation sets must match, ignoring order and duplicates,
        // and the cue must still be unexpired.
        return cue.expiresAt > now && sameText && refSet(question.refs) == refSet(cue.refs);
    case CueLifecycle::retracted:
        return false;
    }
    // Every enumerator returns above, so this is reached only for a value outside the enumeration.
    std::unreachable();
}

} // namespace norvail::LocalRules
