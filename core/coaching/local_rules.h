#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/opportunity_state.h"
#include "core/review/current_record.h"
#include "core/review/local_rule_cues.h"

#include <optional>

// The offline coaching rules: fixed English and Spanish phrase lists over the newest transcript
// that propose the next discovery question when the lead names a product before the problem,
// wants "AI" without a workflow, has no owner, blocks validation, lets a sensitive decision go
// without human review, or stalls the next step.
namespace norvail::LocalRules {

// The first rule question the newest lines call for, or nothing. Only while the opportunity is
// active, quiet and not in quiet coaching. During a call the one newest line of the call that
// is not the consultant's is read; otherwise the last four finalized, non-echo sources, newest
// first. Rules are tried in a fixed order on each line; the first one that applies decides the
// line (with `modelLeads`, only the human-review rule may speak). A line whose cue key
// ("local-rule-" + rule + "-" + id@revision) is retired gives nothing. The cue quotes the text
// around each matched phrase, in the opportunity's language, with a new id from `ids`, and
// expires 90 s after `now`.
[[nodiscard]] std::optional<Cue> candidate(
    const CurrentRecord& record, Date now, bool modelLeads, IdentifierSource& ids);
[[nodiscard]] std::optional<Cue> candidate(
    const OpportunityState& state, Date now, bool modelLeads, IdentifierSource& ids);

} // namespace norvail::LocalRules
