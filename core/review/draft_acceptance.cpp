/*
 * Decides whether a record draft may be requested for a call, checks one drafted item against the
 * draft limits and that call's speech lines, and lists the record fields already filled.
 * canDraftRecord reads only the state and its newest session. draftItemHolds runs its cheap shape
 * checks before the citation checks, which go through a CurrentRecord whose latest-source index is
 * built only when first asked for. filledRecordFields reads the current discovery and validation
 * records, so an entry whose citations no longer hold does not count as filled.
 */
#include "core/review/draft_acceptance.h"

#include "core/json/json_coding.h"
#include "core/record/quote_limit.h"
#include "core/review/current_record.h"
#include "core/review/field_lapse.h"
#include "core/review/speech_sources.h"
#include "core/text/text.h"

#include <cstddef>

namespace norvail {

// Counted with graphemeCount, as the item text and the quotes are.
static constexpr std::size_t maxNameCharacters = 120;

bool canDraftRecord(const OpportunityState& state, std::string_view sessionID)
{
    // The demo, a deleted opportunity, one not stopped or one not in cloud mode never gets a
    // draft, whatever its sessions.
    if (state.isDemo || state.deleted || state.phase != ProcessingPhase::stopped
        || state.mode != ProcessingMode::cloud)
        return false;
    if (!state.sessions || state.sessions->empty())
        return false;
    // Only the newest session counts: a sessionID naming an earlier call is refused even when that
    // call ended with cloud coaching and a confirmed notice.
    const CallSession& newest = state.sessions->back();
    return newest.id == sessionID && newest.endedAt.has_value() && newest.cloudEnabled
        && newest.noticeConfirmed;
}

// Every citation names a latest, current speech line of this call with a quote of at most 600
// characters.
static bool citesThisCall(
    const CurrentRecord& record, const std::vector<SourceRef>& refs, std::string_view sessionID)
{
    // This also fails citations that are not grounded in the latest sources, and it runs before
    // the per-citation loop.
    if (!record.premisesCurrent(refs, ContestedPremises::refused))
        return false;
    for (const SourceRef& ref : refs) {
        if (graphemeCount(ref.quote) > maxQuoteCharacters)
            return false;
        const std::optional<Source> source = sourceFor(record.latest(), ref);
        // One citation from another session, or one that is not a speech line, fails the whole
        // list.
        if (!source || source->sessionID != sessionID || !isSpeech(*source))
            return false;
    }
    return true;
}

bool draftItemHolds(
    const OpportunityState& state, const DraftItem& item, std::string_view sessionID)
{
    // Builds a fresh CurrentRecord on each call; to check many items of one state, pass one
    // CurrentRecord to the other overload so its index is built once.
    return draftItemHolds(CurrentRecord(state), item, sessionID);
}

bool draftItemHolds(const CurrentRecord& record, const DraftItem& item, std::string_view sessionID)
{
    // The limits that need no sources come first, so an item that fails them never causes the
    // latest-source index to be built.
    if (isBlank(item.text)
        || graphemeCount(item.text) > static_cast<std::size_t>(RecordDraft::maxTextLength))
        return false;
    if (item.refs.size() > static_cast<std::size_t>(RecordDraft::maxRefs))
        return false;
    // Only an open question may stand without citations; every other field needs at least one.
    if (item.refs.empty() && item.field != DraftField::openQuestion)
        return false;
    // A payload must sit exactly on its own field: a person item without a person is refused, and
    // so is a use case that carries one.
    if (item.person.has_value() != (item.field == DraftField::person))
        return false;
    if (item.nextStep.has_value() != (item.field == DraftField::nextStep))
        return false;
    if (item.convertedFrom
        && (item.field != DraftField::openQuestion || !needsLeadSide(*item.convertedFrom)))
        return false;
    if (item.person
        && (isBlank(item.person->name) || graphemeCount(item.person->name) > maxNameCharacters))
        return false;
    if (!item.refs.empty() && !citesThisCall(record, item.refs, sessionID))
        return false;
    const LatestSourceIndex& latest = record.latest();
    if (needsLeadSide(item.field) && !citesLeadSide(latest, item.refs))
        return false;
    // A next step agreed beyond proposed must show the lead's side; a step only proposed may rest
    // on the consultant's words.
    if (item.nextStep && item.nextStep->agreement != Agreement::proposed
        && !citesLeadSide(latest, item.refs))
        return false;
    // Next steps and open questions may cite only the consultant; every other field, as a claim
    // about the lead, may not.
    if (item.field != DraftField::nextStep && item.field != DraftField::openQuestion
        && citesConsultantOnly(latest, item.refs))
        return false;
    return true;
}

std::vector<std::string> filledRecordFields(const OpportunityState& state)
{
    std::vector<std::string> filled;
    const auto add = [&filled](DraftField field) { filled.emplace_back(rawValue(field)); };
    // currentDiscovery gives nothing when record-wide citations no longer hold, so then no
    // discovery field counts as filled; with per-field citations the lapsed entries are already
    // cleared.
    if (const std::optional<DiscoveryRecord> discovery = currentDiscovery(state)) {
        if (!discovery->people.empty())
            add(DraftField::person);
        if (!discovery->nextSteps.empty())
            add(DraftField::nextStep);
        if (!isBlank(discovery->useCase))
            add(DraftField::useCase);
        if (!isBlank(discovery->aiRole))
            add(DraftField::aiRole);
        if (!isBlank(discovery->humanReview))
            add(DraftField::humanReview);
        if (!isBlank(discovery->valueHypothesis))
            add(DraftField::valueHypothesis);
        // An absent list and an empty one both leave open questions unfilled.
        if (discovery->openQuestions && !discovery->openQuestions->empty())
            add(DraftField::openQuestion);
    }
    if (const std::optional<ValidationRecord> validation = currentValidation(state)) {
        if (!isBlank(validation->successCriteria))
            add(DraftField::successCriteria);
        if (!isBlank(validation->scope))
            add(DraftField::scope);
        if (!isBlank(validation->owner))
            add(DraftField::outcomeOwner);
        if (!isBlank(validation->reviewer))
            add(DraftField::reviewer);
    }
    return filled;
}

} // namespace norvail
