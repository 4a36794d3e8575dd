/*
 * Turns a reasoning input into a Gemini generateContent request and reads a coaching answer back.
 * `build` checks the window and has the base Gemini request vet a copy of the state that holds
 * only the window's sources. It then replaces the body with one made from the profile's contract.
 * `decode` caps the answer size before passing the parsed JSON to `decodeJSON`.
 */
#include "core/coaching_request/gemini_coaching_request.h"

#include "core/coaching_request/coaching_answer.h"
#include "core/coaching_request/coaching_contract.h"
#include "core/provider/gemini_error.h"
#include "core/provider/gemini_request.h"
#include "core/provider/gemini_response.h"
#include "core/record/engine_error.h"

#include <algorithm>

namespace norvail {

static constexpr std::int64_t defaultMaxRequestsPerSession = 30;
static constexpr std::int64_t defaultOutputTokens = 4096;

HTTPRequest CoachRequest::build(
    const ReasoningInput& input, std::string_view key, std::string_view model)
{
    const OpportunityState& state = input.state;
    // An empty window fails as well, so each built request carries at least one allowed, finalized
    // source of this opportunity.
    const bool windowInScope = !input.window.sources.empty()
        && std::ranges::all_of(input.window.sources, [&](const Source& source) {
               return input.allowedIDs.contains(source.id) && source.opportunityID == state.id
                   && source.finalized;
           });
    if (!windowInScope)
        throw EngineError(EngineError::Kind::invalidSource);

    // The base request judges the opportunity by the copy: it sees only what this request sends.
    OpportunityState sent = state;
    sent.sources = input.window.sources;

    // Preparation and record drafts are written outside a running call, so their copy passes
    // as a closing cloud call; the demo and deleted opportunities are still refused.
    const bool outsideCall
        = input.profile == ReasoningProfile::draft || input.profile == ReasoningProfile::prepare;
    std::optional<CoachContract> terms;
    if (outsideCall) {
        // For draft and prepare, the contract is built before the base request, so its errors are
        // raised first. It reads the input's unaltered state, not the altered copy.
        terms = contract(input);
        sent.mode = ProcessingMode::cloud;
        sent.phase = ProcessingPhase::finalizing;
    }
    HTTPRequest request = GeminiRequest::build(sent, key,
        GeminiProfile {
            .model = std::string(model), .maxRequestsPerSession = defaultMaxRequestsPerSession });
    // Other profiles build their contract only after the base request has accepted the copy.
    if (!terms)
        terms = contract(input);

    request.timeout = requestTimeout(input.profile);
    const Json body = {
        { "systemInstruction",
            { { "parts", Json::array({ { { "text", terms->instructions } } }) } } },
        { "contents",
            Json::array({ { { "role", "user" },
                { "parts", Json::array({ { { "text", terms->context } } }) } } }) },
        { "generationConfig",
            { { "responseMimeType", "application/json" },
                { "responseSchema", std::move(terms->schema) },
                { "maxOutputTokens", defaultOutputTokens } } },
    };
    // Only the timeout and body are replaced; every other field keeps what the base request set.
    request.body = writeJSON(body);
    return request;
}

AnalysisResult CoachRequest::decode(std::string_view body, const ReasoningInput& input,
    const WallClock& clock, IdentifierSource& ids)
{
    // The size check runs on the raw body before any parsing. A body of exactly `maxAnswerBytes`
    // is already refused.
    if (body.size() >= maxAnswerBytes)
        throw GeminiError(GeminiError::Kind::invalidResponse);
    return decodeJSON(GeminiResponse::jsonData(body), input, clock, ids);
}

} // namespace norvail
