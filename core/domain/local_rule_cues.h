#pragma once

#include "core/clock/clock.h"
#include "core/domain/cue.h"
#include "core/domain/insights.h"
#include "core/domain/opportunity_state.h"

#include <optional>

// The three tests that keep the local coaching rules' cues honest against newer speech and the
// cloud's answers. The engine asks them when a cue is offered, when it re-checks the shown cue
// after a command, and when an analysis brings a question a follow-up already put.
namespace norvail::LocalRules {

// True when a displayed local-rule cue (not manual, not an opening cue) no longer answers the
// newest speech evidence of the active call. False for every other cue and without an active
// call. `publishingAt` is the time the cue is being offered; the engine's re-check passes none.
[[nodiscard]] bool isSuperseded(
    const Cue& cue, const OpportunityState& state, std::optional<Date> publishingAt);

// Whether `offered` may replace the cue shown now (`shown`), at `now`. Only follow-ups are
// restricted: they may displace nothing but a live model cue resting on older speech.
[[nodiscard]] bool permitsFollowUpReplacement(const Cue& offered, const std::optional<Cue>& shown, Date now);

// Whether a model question only repeats the follow-up cue the consultant already has.
[[nodiscard]] bool repeatsDeliveredFollowUp(const ModelQuestion& question, const OpportunityState& state, Date now);

}  // namespace norvail::LocalRules
