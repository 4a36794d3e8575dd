#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/opportunity_state.h"

#include <optional>
#include <set>
#include <string>

// The first cue of a call, taken from the preparation brief so the coach panel is not empty
// until the first analysis answers, and which cue a model request may be shown.
namespace norvail {

// Seconds an opening cue stays up: the call start passes it as `expiresAfter`.
inline constexpr double openingCueLifetime = 120;

// The first question of the brief that is current for this expertise profile, as a displayed
// cue of origin opening, expiring `expiresAfter` seconds after `now`; nothing unless the record
// is active, real and not quiet, no cue is pinned, and some question's key is not retired and
// it either cites something or covers a checkpoint not yet sufficient. The cue id is drawn from
// `ids` only when a cue is built. Never fails.
[[nodiscard]] std::optional<Cue> openingCue(const OpportunityState& state,
    const std::optional<std::string>& consultantProfile, Date now, double expiresAfter,
    IdentifierSource& ids);

// The record's cue when a request allowed to cite `allowedIDs` may show it: every citation's
// source is allowed, and an opening cue only when one of the preparation sources it rests on
// is allowed. A cue without citations and without origin passes even an empty set.
[[nodiscard]] std::optional<Cue> cueVisibleToModel(
    const OpportunityState& state, const std::set<std::string>& allowedIDs);

} // namespace norvail
