#pragma once

#include "core/provider/reasoning_input.h"
#include "core/record/opportunity_state.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

// The two-model requests of an evaluation run, built from what the run's session holds the
// same way the live analysis builds them from a real call: its engine state, the ids of every
// source in it, the texts of the cues it showed and its expertise profile.
namespace norvail::EvaluationInputs {

// The thinker input: the next analysis window of new transcript (at most 12,000 characters),
// or, only when `refresh` is set and nothing new waits, the newest contiguous run of allowed,
// finalized, non-echo sources within 12,000 characters (no keys, so nothing is marked analysed).
// Nothing when neither gives a window.
[[nodiscard]] std::optional<ReasoningInput> pendingPlanInput(const OpportunityState& state,
    const std::set<std::string>& allowedIDs, const std::vector<std::string>& shown,
    const std::optional<std::string>& consultantProfile, bool refresh);

// The quick-pick input: the pick window of at most 4,000 characters, when a current call plan
// still has a move to offer. Nothing otherwise.
[[nodiscard]] std::optional<ReasoningInput> pendingPickInput(const OpportunityState& state,
    const std::set<std::string>& allowedIDs, const std::vector<std::string>& shown);

} // namespace norvail::EvaluationInputs
