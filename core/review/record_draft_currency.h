#pragma once

#include "core/record/opportunity_state.h"
#include "core/record/record_draft.h"

#include <optional>

// Keeping a record draft honest as the transcript changes: the draft itself is never repaired,
// its items are filtered when it is read.
namespace norvail {

class CurrentRecord;

// A copy of `draft` keeping, in order, only the items that still hold in `state` for the
// draft's call; every other field (the dropped count too) unchanged.
[[nodiscard]] RecordDraft revalidated(const RecordDraft& draft, const OpportunityState& state);

// The stored draft as the screens see it: nothing for the demo, without a draft or for a draft
// of another opportunity; otherwise approved items always, pending and dismissed ones only while
// they still hold.
[[nodiscard]] std::optional<RecordDraft> currentRecordDraft(const OpportunityState& state);
// The same over a record's review state.
[[nodiscard]] std::optional<RecordDraft> currentRecordDraft(const CurrentRecord& record);

} // namespace norvail
