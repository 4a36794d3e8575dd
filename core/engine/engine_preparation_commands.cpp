/*
 * Checks and stores the two preparation artifacts, the prepare brief and the record draft, and
 * turns single draft items into record edits or dismissals. Each incoming artifact passes checks
 * in a fixed order. Ownership and phase come first (unauthorized), then freshness against the
 * record's current sources (staleProposal), then content against rules computed from
 * context.review() (invalidSource). Only a fully valid artifact replaces the stored one, whole.
 * ApplyDraftItem and DismissDraftItem then address items of state.recordDraft by id. Approving
 * writes the item into the record and raises both revision counters; dismissing only changes the
 * item's status.
 */
#include "core/engine/engine_commands_detail.h"

#include "core/grounding/preparation_sources.h"
#include "core/grounding/prepare_rules.h"
#include "core/review/draft_acceptance.h"
#include "core/review/draft_item_writing.h"
#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvail::detail {

// Limit on the consultant's replacement text in ApplyDraftItem, counted in graphemes after
// normalizing and trimming.
static constexpr std::size_t maxApprovedTextCharacters = 2'000;

Outcome apply(Context& context, const commands::PrepareQuestions& command)
{
    OpportunityState& state = context.state;
    const PrepareBrief& brief = command.brief;
    // Preparing happens before or beside a call, never over a pause or the wrap-up, and never
    // for the fictional demo.
    if (state.isDemo || brief.opportunityID != state.id || state.phase == ProcessingPhase::paused
        || state.phase == ProcessingPhase::finalizing)
        refuse(EngineError::Kind::unauthorized);
    const CurrentRecord record = context.review();
    // The brief must have been built from exactly the record's current preparation sources and its
    // current name. An empty key list never counts as current.
    if (brief.sourceKeys.empty() || brief.sourceKeys != preparationSourceKeys(record)
        || brief.nameDigest != PrepareBrief::digest(nameText(state)))
        refuse(EngineError::Kind::staleProposal);

    // Checked after freshness, so a brief that is both stale and malformed is reported as
    // staleProposal.
    if (!brief.isWellFormed())
        refuse(EngineError::Kind::invalidSource);
    const PrepareRules rules = preparationRules(record);
    // One failing question or caution rejects the whole brief; nothing is stored partially.
    for (const OpeningQuestion& question : brief.questions) {
        if (!openingQuestionHolds(record, rules, question))
            refuse(EngineError::Kind::invalidSource);
    }
    for (const std::string& caution : brief.watchFor) {
        if (!rules.caution(caution))
            refuse(EngineError::Kind::invalidSource);
    }
    // The profile text itself is not kept in the record; only whether one was used is known.
    if (!rules.fit(brief.likelyFit, std::nullopt, brief.profileDigest.has_value()))
        refuse(EngineError::Kind::invalidSource);

    state.prepareBrief = brief;
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::RecordDraft& command)
{
    OpportunityState& state = context.state;
    const RecordDraft& draft = command.draft;
    if (draft.opportunityID != state.id || !canDraftRecord(state, draft.sessionID))
        refuse(EngineError::Kind::unauthorized);

    // Every revision of the call counts, also one corrected since: the draft names what it read.
    std::set<std::string> callKeys;
    // Keys are built per source revision, so a draft that read revision 1 of a line later
    // corrected to revision 2 still passes.
    for (const Source& source : std::as_const(state.sources)) {
        if (source.sessionID == draft.sessionID)
            callKeys.insert(sourceRevisionKey(source.id, source.revision));
    }
    const bool keysOfCall = std::ranges::all_of(
        draft.sourceKeys, [&](const std::string& key) { return callKeys.contains(key); });
    // all_of is true on an empty list, so an empty key list has to be refused on its own.
    if (draft.sourceKeys.empty() || !keysOfCall)
        refuse(EngineError::Kind::staleProposal);

    if (!RecordDraft::withinLimits(draft.items))
        refuse(EngineError::Kind::invalidSource);
    const CurrentRecord record = context.review();
    std::set<std::string> ids;
    for (const DraftItem& item : draft.items) {
        // A false second from insert flags a repeated item id, which findItem could never reach
        // past the first. Items must also arrive pending, so a draft cannot bring approvals or
        // dismissals in with it.
        if (!ids.insert(item.id).second || item.status != DraftItemStatus::pending
            || !draftItemHolds(record, item, draft.sessionID))
            refuse(EngineError::Kind::invalidSource);
    }

    // Replaces any earlier draft, together with the approved and dismissed statuses of its items.
    state.recordDraft = draft;
    return Outcome::applied;
}

static DraftItem* findItem(RecordDraft& draft, const std::string& itemID)
{
    const auto found = std::ranges::find_if(
        draft.items, [&](const DraftItem& item) { return item.id == itemID; });
    // The pointer is into draft.items and stays valid only while that vector is not resized or
    // replaced.
    return found == draft.items.end() ? nullptr : &*found;
}

Outcome apply(Context& context, const commands::ApplyDraftItem& command)
{
    OpportunityState& state = context.state;
    // A draft left from another opportunity counts as no draft.
    if (!state.recordDraft || state.recordDraft->opportunityID != state.id)
        refuse(EngineError::Kind::staleSelection);
    DraftItem* item = findItem(*state.recordDraft, command.itemID);
    if (!item)
        refuse(EngineError::Kind::staleSelection);
    // Approving twice is a noOp, so the counters are raised only once per item.
    if (item->status == DraftItemStatus::approved)
        return Outcome::noOp;
    // Rechecked against the record as it is now, which may have changed since the draft was
    // stored.
    if (!draftItemHolds(context.review(), *item, state.recordDraft->sessionID))
        refuse(EngineError::Kind::invalidSource);
    std::optional<std::string> override;
    if (command.text) {
        // Without text, write receives no override. With text, whitespace-only input trims to
        // empty and is refused, as is anything over 2,000 graphemes.
        override = trimmed(normalizedText(*command.text));
        if (override->empty() || graphemeCount(*override) > maxApprovedTextCharacters)
            refuse(EngineError::Kind::invalidImport);
    }

    // Kept so that rebaseInsights can move insights from the revision just left. For example, with
    // a working revision of 7, insights on 7 follow the record to 8.
    const std::int64_t previous = state.workingRevision;
    const DraftItem approved = *item;
    write(state, approved, override, context.now());
    // `write` touches the discovery and validation records only, so `item` still points into
    // the stored draft.
    item->status = DraftItemStatus::approved;
    // Both counters move because the approved item is now part of the confirmed record.
    state.acceptedRevision += 1;
    state.workingRevision += 1;
    rebaseInsights(state, previous);
    return Outcome::applied;
}

Outcome apply(Context& context, const commands::DismissDraftItem& command)
{
    OpportunityState& state = context.state;
    // A missing draft and an unknown id both end as staleSelection. A pending or already dismissed
    // item is dismissed without any revision raise.
    DraftItem* item = state.recordDraft ? findItem(*state.recordDraft, command.itemID) : nullptr;
    // An approved item is already in the record; dismissing it would misstate the review.
    if (!item || item->status == DraftItemStatus::approved)
        refuse(EngineError::Kind::staleSelection);
    item->status = DraftItemStatus::dismissed;
    return Outcome::applied;
}

} // namespace norvail::detail
