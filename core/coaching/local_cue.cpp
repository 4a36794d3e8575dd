/*
 * Builds the cue that local coaching offers. makeOfferedCue takes a fresh id from ids and stamps
 * the state's generation and working revision. It marks the cue displayed, expiring
 * LocalRules::cueLifetime after now, and moves in the caller's text, reason, citations and key;
 * unnamed fields keep their defaults.
 */
#include "core/coaching/local_cue.h"

#include "core/review/local_rule_cues.h"

#include <utility>

namespace norvail {

Cue makeOfferedCue(const OpportunityState& state, Date now, IdentifierSource& ids,
    Checkpoint checkpoint, std::string text, std::string why, std::vector<SourceRef> refs,
    std::string deduplicationKey)
{
    return Cue {
        .id = ids.next(),
        .checkpoint = checkpoint,
        .text = std::move(text),
        .why = std::move(why),
        .refs = std::move(refs),
        .generation = state.generation,
        .workingRevision = state.workingRevision,
        .expiresAt = now + LocalRules::cueLifetime,
        .lifecycle = CueLifecycle::displayed,
        .deduplicationKey = std::move(deduplicationKey),
    };
}

} // namespace norvail
