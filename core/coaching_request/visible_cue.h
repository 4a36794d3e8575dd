#pragma once

#include "core/domain/cue.h"
#include "core/domain/opportunity_state.h"

#include <optional>
#include <set>
#include <string>

namespace norvail {

// The record's current cue as a request with these allowed sources may show it to a model:
// nothing without a cue or when it cites a source outside the set (or the set is empty); an
// opening cue only when one of the record's preparation sources is allowed.
// TODO: use the record's own query once the opening-cue queries exist.
[[nodiscard]] std::optional<Cue> visibleCue(
    const OpportunityState& state, const std::set<std::string>& allowedIDs);

} // namespace norvail
