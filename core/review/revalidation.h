#pragma once

#include "core/clock/clock.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"

// What the engine re-checks after every command it applies, lanes first, then the cue, so that
// nothing stale survives a change. Both work on the engine's working copy.
namespace norvail {

// Drops a call plan of another generation or outside an active phase, then a quick pick that is
// no longer current.
void revalidateLanes(OpportunityState& state);
// The same with the review state of `state` itself, which these changes leave valid: they touch
// only the lanes, the cue and the retired keys.
void revalidateLanes(OpportunityState& state, const CurrentRecord& record);

// Removes (and retires) a cue the local rules have superseded; otherwise retracts a cue whose
// premises are under review or ungrounded, of another generation, or expired at `now`; otherwise
// marks an uncited cue answered (and retires it) once its checkpoint is sufficient in the draft
// record.
void revalidateCue(OpportunityState& state, Date now);
void revalidateCue(OpportunityState& state, const CurrentRecord& record, Date now);

} // namespace norvail
