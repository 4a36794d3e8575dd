#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"
#include "core/review/local_rule_cues.h"

#include <optional>

// The two follow-ups that react at once to what the lead just said during a call, even while
// cloud coaching runs: a statement that the work must be handed to a person, and a rough
// estimate of how long the work takes. Both rest on the call's newest line, and only when the
// cloud has not handled that line yet.
namespace norvail::LocalRules {

// "How should that reach the person who takes over?" when the lead's newest line of the active
// call (at most 600 characters, not a question) states plainly, in the opportunity's language,
// that the work has to go to a person; the clause is quoted. Nothing while the opportunity is
// not active and quiet, is deleted or in quiet coaching, when the key
// ("local-rule-human-handoff-" + id@revision) is retired or its cue is shown retracted or
// expired, when the clause begins with a pronoun or hedges, or when the cue may not replace
// the one shown (`permitsFollowUpReplacement`).
[[nodiscard]] std::optional<Cue> handoffCandidate(
    const CurrentRecord& record, Date now, IdentifierSource& ids);
[[nodiscard]] std::optional<Cue> handoffCandidate(
    const OpportunityState& state, Date now, IdentifierSource& ids);

// "How are you estimating that amount of time?" when the lead's newest line of the active call,
// made at most 12 s before `now`, opens with a plain estimate ("It usually takes about 40
// minutes") without hedging, and nothing said in the call tells how the time was measured.
// One per call: nothing once the key ("local-rule-duration-estimate-" + call id) is retired or
// carried by the shown cue; otherwise the same conditions as the hand-off.
[[nodiscard]] std::optional<Cue> durationEstimateCandidate(
    const CurrentRecord& record, Date now, IdentifierSource& ids);
[[nodiscard]] std::optional<Cue> durationEstimateCandidate(
    const OpportunityState& state, Date now, IdentifierSource& ids);

} // namespace norvail::LocalRules
