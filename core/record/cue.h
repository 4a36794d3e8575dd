#pragma once

#include "core/clock/clock.h"
#include "core/record/enumerations.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// The coaching question shown in the coach panel. It carries the generation and working
// revision it was made against, so an offer computed from an older record can be refused, and
// three capture-clock times from which the time to screen is measured. Whether a cue is
// accepted is the engine's decision; the value checks nothing.
struct Cue {
    std::string id;
    Checkpoint checkpoint = Checkpoint::workflow;
    std::string text;
    std::string why;
    std::vector<SourceRef> refs;
    std::string generation;
    std::int64_t workingRevision = 0;
    Date expiresAt = 0;
    CueLifecycle lifecycle = CueLifecycle::displayed;
    // Names the question across cues, so a retired question is recognised when it returns.
    std::string deduplicationKey;
    // Set by the engine only.
    std::optional<bool> manual {};
    std::optional<std::int64_t> keptCount {};
    // Capture-clock seconds copied from the answer or pick the cue came from.
    std::optional<double> inputEndUptime {};
    std::optional<double> candidateReadyUptime {};
    std::optional<double> inputFinalizedUptime {};
    std::optional<CueOrigin> origin {};

    friend bool operator==(const Cue&, const Cue&) = default;
};

} // namespace norvail
