#pragma once

#include "core/record/opportunity_state.h"

#include <optional>
#include <string>

// Which call is in progress: the session the live queries bind lines, notes and picks to.
namespace norvail {

// The running last session (while the phase is not stopped), or the ended last session while
// the phase is finalizing.
[[nodiscard]] std::optional<std::string> currentCallSessionID(const OpportunityState& state);

} // namespace norvail
