/*
 * Filters stored call notes down to what the current record still supports, without rewriting the
 * stored entries. currentNotes clears each item whose quotes lost their grounding, rest on a stale
 * or contested premise, or name a revision already reviewed. callNotesOf picks a session's latest
 * stored entry and filters it. notesForDisplay prefers notes built from the live call plan and
 * otherwise falls back to stored notes. The OpportunityState overloads build a fresh CurrentRecord
 * for each call.
 */
#include "core/review/call_notes_currency.h"

#include "core/review/call_plan_currency.h"
#include "core/review/current_call.h"
#include "core/review/current_record.h"

#include <algorithm>

namespace norvail {

namespace {

// Matches on source id and revision only, ignoring the quote. With no reviewed set, nothing counts
// as reviewed.
bool namesReviewed(
    const std::vector<SourceRef>& refs, const std::optional<std::set<SourceRef>>& reviewed)
{
    if (!reviewed)
        return false;
    return std::any_of(refs.begin(), refs.end(), [&reviewed](const SourceRef& ref) {
        return std::any_of(reviewed->begin(), reviewed->end(), [&ref](const SourceRef& seen) {
            return seen.id == ref.id && seen.revision == ref.revision;
        });
    });
}

// One stored entry reduced to the items whose citations are still current for it.
CallNotes currentNotes(const CurrentRecord& record, const CallNotes& stored)
{
    // Premises are checked with contests refused, so a quote from a contested claim also ends the
    // item.
    auto holds = [&](const std::vector<SourceRef>& refs) {
        return record.supports(refs) && record.premisesCurrent(refs, ContestedPremises::refused)
            && !namesReviewed(refs, stored.reviewedRefs);
    };
    CallNotes notes = stored;
    // Unlike the problem, interest and fit below, facts get no exemption for empty refs. Each fact
    // is judged by holds as it stands.
    std::erase_if(notes.leadProfile, [&](const CallPlan::Fact& fact) { return !holds(fact.refs); });
    // An unquoted problem, interest or fit is kept as stored. Only a quoted one whose quotes
    // lapsed is cleared.
    if (!notes.problem.refs.empty() && !holds(notes.problem.refs))
        notes.problem = CallPlan::Problem {};
    if (notes.interest && !notes.interest->refs.empty() && !holds(notes.interest->refs))
        notes.interest.reset();
    if (notes.fit && !notes.fit->refs.empty() && !holds(notes.fit->refs))
        notes.fit.reset();
    return notes;
}

std::optional<CallNotes> callNotesOf(const CurrentRecord& record, std::string_view sessionID)
{
    const auto& stored = record.state().callNotes;
    if (!stored)
        return std::nullopt;
    // Searching from the back picks the latest entry when the session stored several.
    const auto found = std::find_if(stored->rbegin(), stored->rend(),
        [sessionID](const CallNotes& notes) { return notes.sessionID == sessionID; });
    if (found == stored->rend())
        return std::nullopt;
    return currentNotes(record, *found);
}

} // namespace

std::optional<CallNotes> callNotes(const OpportunityState& state, std::string_view sessionID)
{
    return callNotesOf(CurrentRecord(state), sessionID);
}

std::optional<CallNotes> notesForDisplay(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    const std::optional<std::string> session = currentCallSessionID(state);
    // With no call in progress, the last stored entry is shown, whichever session wrote it.
    if (!session) {
        if (!state.callNotes || state.callNotes->empty())
            return std::nullopt;
        return currentNotes(record, state.callNotes->back());
    }
    // During a call, a current plan takes precedence. Its filtered items are copied, and the notes
    // are dated by the plan's creation.
    if (const std::optional<CallPlan> plan = currentCallPlan(record)) {
        CallNotes notes;
        notes.sessionID = *session;
        notes.updatedAt = plan->createdAt;
        notes.leadProfile = plan->leadProfile;
        notes.problem = plan->problem;
        notes.interest = plan->interest;
        notes.fit = plan->fit;
        notes.gaps = plan->gaps;
        // An empty reviewed list stays absent, which namesReviewed treats as nothing reviewed.
        if (!plan->reviewedRefs.empty())
            notes.reviewedRefs = plan->reviewedRefs;
        return notes;
    }
    // A call without a current plan shows its own latest stored notes, or nothing if it stored
    // none.
    return callNotesOf(record, *session);
}

std::optional<CallNotes> notesForDisplay(const OpportunityState& state)
{
    return notesForDisplay(CurrentRecord(state));
}

} // namespace norvail
