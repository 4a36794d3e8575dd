#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"

#include <optional>

namespace norvail {

// A cue the selector offers, and whether a model's question (a quick pick or an analysis)
// stands behind it; local questions are never from a model.
struct CueOffer {
    Cue cue;
    bool fromModel = false;

    friend bool operator==(const CueOffer&, const CueOffer&) = default;
};

} // namespace norvail

// Which cue to offer the coach panel next. It weighs, in a fixed order, the fast lane's
// current quick pick, the newest analysis question, the local rules and follow-ups, and the
// local coach's fixed questions. It only offers: the engine checks the offer and decides
// whether it displaces the cue on screen.
namespace norvail::CueSelector {

// The cue to offer now, or nothing, which means keep what is shown. `caughtUp`: no finalized
// text in scope waits for analysis. `cloudActive`: cloud coaching is live for a running call.
// `focus`: the checkpoint the consultant asked about. `force`: the consultant asked for a cue
// (then a pinned cue, speech in progress and quiet coaching do not hold it back, and the
// question already on screen may be offered again). Unforced, a question already displayed
// and unexpired is not offered again. The same state, flags, time and identifiers give the
// same offer; new cues take their ids from `ids` and expire 90 s after `now`.
[[nodiscard]] std::optional<CueOffer> next(const OpportunityState& state, bool caughtUp,
    bool cloudActive, std::optional<Checkpoint> focus, bool force, Date now, IdentifierSource& ids);

} // namespace norvail::CueSelector
