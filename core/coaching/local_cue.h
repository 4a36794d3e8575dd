#pragma once

#include "core/clock/clock.h"
#include "core/record/cue.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"

#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// A question and its reason in the two coaching languages.
struct LocalizedQuestion {
    std::string_view english;
    std::string_view spanish;

    // Spanish for a Spanish opportunity, English otherwise.
    [[nodiscard]] std::string_view in(Language language) const noexcept
    {
        return language == Language::spanish ? spanish : english;
    }
};

// A cue offered by the coach now: a new id from `ids`, bound to the state's generation and
// working revision, displayed, expiring 90 s after `now`; the optional fields absent.
[[nodiscard]] Cue makeOfferedCue(const OpportunityState& state, Date now, IdentifierSource& ids,
    Checkpoint checkpoint, std::string text, std::string why, std::vector<SourceRef> refs,
    std::string deduplicationKey);

} // namespace norvail
