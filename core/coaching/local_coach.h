#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

#include <optional>

// The coach's own fallback: with no model and no rule to go on, one fixed question per
// discovery checkpoint and coverage, asked of the first checkpoint the record still lacks.
namespace norvail::LocalCoach {

// The next local question, or nothing. Nothing unless the opportunity is active, not deleted,
// not in quiet coaching and quiet. A local rule's question comes first; unless the request is
// explicit, a follow-up next, and nothing while the newest line of the open call is a question
// waiting for its answer, in cloud mode, or while the draft record holds no claim. Then the
// fixed question of the first checkpoint that is not sufficient and whose key
// ("local-" + checkpoint + "-" + coverage) is not retired: disputed checkpoints first, then
// `focus` (or, without one, the checkpoint of the newest current proposal that is partial),
// then the rest in checkpoint order. The cue has no citations, a new id from `ids`, and
// expires 90 s after `now`. (`explicitRequest` is the consultant asking for a question.)
[[nodiscard]] std::optional<Cue> candidate(const CurrentRecord& record,
    std::optional<Checkpoint> focus, bool explicitRequest, Date now, IdentifierSource& ids);
[[nodiscard]] std::optional<Cue> candidate(const OpportunityState& state,
    std::optional<Checkpoint> focus, bool explicitRequest, Date now, IdentifierSource& ids);

} // namespace norvail::LocalCoach
