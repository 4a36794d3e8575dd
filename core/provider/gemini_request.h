#pragma once

#include "core/clock/clock.h"
#include "core/provider/http_request.h"
#include "core/record/claim.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvail {

// The model a Gemini request goes to; the base request reads only `model`.
struct GeminiProfile {
    std::string model;
    std::int64_t maxRequestsPerSession = 30;

    friend bool operator==(const GeminiProfile&, const GeminiProfile&) = default;
};

// The answer format of the direct extraction request: verbatim quotes per checkpoint.
struct Extraction {
    struct Observation {
        Checkpoint checkpoint = Checkpoint::workflow;
        std::string sourceID;
        std::int64_t sourceRevision = 0;
        std::string quote;

        friend bool operator==(const Observation&, const Observation&) = default;
    };

    std::vector<Observation> observations;

    friend bool operator==(const Extraction&, const Extraction&) = default;
};

namespace GeminiRequest {

// The base request of the Gemini generateContent endpoint, for every Gemini request; callers
// replace its body (an extraction request over the sendable sources) and set their time-out.
// Throws `GeminiError`: `notAuthorized` for the demo, a deleted opportunity, a mode other than
// cloud, a phase other than active or finalizing, or a key that is empty or not printable ASCII;
// `invalidModel` for a model id the URL path may not carry; `invalidResponse` when no finalized,
// non-echo source is left; `contextTooLarge` for such a source over 16,000 characters.
[[nodiscard]] HTTPRequest build(
    const OpportunityState& state, std::string_view key, const GeminiProfile& profile);

// Proposals from an extraction answer; each observation becomes an `add` proposal of its quote.
// Throws the `GeminiError` of the answer text, `GeminiError` `invalidResponse` for an answer that
// is not an extraction or holds more than 8 observations, and `EngineError` `invalidSource` when
// any quote is empty, longer than 600 characters or not grounded in the state. No request sends
// the extraction body today, so nothing calls this.
[[nodiscard]] std::vector<Proposal> decode(
    std::string_view body, const OpportunityState& state, IdentifierSource& ids);

} // namespace GeminiRequest
} // namespace norvail
