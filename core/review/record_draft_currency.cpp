/*
 * Filters record drafts down to the items that still hold against the state, testing each with
 * `draftItemHolds` and the draft's session id. The stored draft is copied and never changed.
 */
#include "core/review/record_draft_currency.h"

#include "core/review/current_record.h"
#include "core/review/draft_acceptance.h"

#include <vector>

namespace norvail {

RecordDraft revalidated(const RecordDraft& draft, const OpportunityState& state)
{
    RecordDraft copy = draft;
    // Tests every item, approved ones included, unlike `currentRecordDraft`.
    std::erase_if(copy.items,
        [&](const DraftItem& item) { return !draftItemHolds(state, item, draft.sessionID); });
    return copy;
}

std::optional<RecordDraft> currentRecordDraft(const OpportunityState& state)
{
    return currentRecordDraft(CurrentRecord(state));
}

std::optional<RecordDraft> currentRecordDraft(const CurrentRecord& record)
{
    const OpportunityState& state = record.state();
    // A demo state never shows a draft, and neither does a draft stored for another opportunity
    // id.
    if (!state.recordDraft || state.recordDraft->opportunityID != state.id || state.isDemo)
        return std::nullopt;
    RecordDraft draft = *state.recordDraft;
    // An approved item is already in the record; it stays visible for the life of the draft.
    std::erase_if(draft.items, [&](const DraftItem& item) {
        return item.status != DraftItemStatus::approved
            && !draftItemHolds(record, item, draft.sessionID);
    });
    return draft;
}

} // namespace norvail
