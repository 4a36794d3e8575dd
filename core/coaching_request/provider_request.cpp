/*
 * Routes every model request and answer by provider. A Gemini request is built by the coaching
 * request builder, then its output limit is rewritten inside the JSON body. OpenAI and Anthropic
 * requests come from the coaching contract through `structuredRequest`. A Gemini answer goes to
 * `CoachRequest::decode` as the raw body; for the others the answer text is extracted first.
 * `fictionalTestInput` supplies a fixed record for a provider test.
 */
#include "core/coaching_request/provider_request.h"

#include "core/coaching_request/coaching_answer.h"
#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/gemini_coaching_request.h"
#include "core/coaching_request/pick_request.h"
#include "core/provider/provider_answer.h"
#include "core/provider/provider_error.h"
#include "core/provider/request_credentials.h"
#include "core/provider/structured_request.h"

namespace norvail {

using ProviderKind = ProviderError::Kind;

// Gemini takes the profile's output limit in place of the one its coaching request writes.
static void setGeminiOutputLimit(HTTPRequest& request, std::int64_t outputLimit)
{
    // The body must be a non-empty object with a "generationConfig" object; only its
    // "maxOutputTokens" is replaced, and the body is written again.
    Json body = parseJSON(request.body);
    if (!body.is_object() || body.empty())
        throw ProviderError(ProviderKind::invalidResponse);
    const auto config = body.find("generationConfig");
    if (config == body.end() || !config->is_object())
        throw ProviderError(ProviderKind::invalidResponse);
    (*config)["maxOutputTokens"] = outputLimit;
    request.body = writeJSON(body);
}

HTTPRequest ProviderRequest::build(const ReasoningInput& input, std::string_view key,
    AIProvider provider, std::string_view model, std::optional<std::string_view> workspaceID,
    std::int64_t outputLimit)
{
    // The key, model and limit are checked in that order, and the first failure is the one thrown,
    // before any contract is built.
    if (!isValidAPIKey(key))
        throw ProviderError(ProviderKind::invalidKey);
    if (!isValidModelID(model))
        throw ProviderError(ProviderKind::invalidModel);
    // Zero and negative limits are refused; 1,048,576 itself is allowed.
    if (outputLimit < 1 || outputLimit > maxOutputLimit)
        throw ProviderError(ProviderKind::invalidOutputLimit);

    if (provider == AIProvider::gemini) {
        HTTPRequest request = CoachRequest::build(input, key, model);
        setGeminiOutputLimit(request, outputLimit);
        return request;
    }
    // Only this path passes `workspaceID`; the Gemini path never reads it.
    const CoachContract terms = CoachRequest::contract(input);
    return structuredRequest(terms, key, provider, model, workspaceID, outputLimit, input.profile);
}

AnalysisResult ProviderRequest::decode(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock,
    IdentifierSource& ids)
{
    if (provider == AIProvider::gemini)
        return CoachRequest::decode(body, input, clock, ids);
    return CoachRequest::decodeJSON(answerText(body, provider, model), input, clock, ids);
}

QuickPick ProviderRequest::decodePick(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock)
{
    // Unlike `decode`, every provider's body, Gemini's included, goes through `answerText` first;
    // no ids are drawn.
    return CoachRequest::decodePick(answerText(body, provider, model), input, clock);
}

ReasoningInput ProviderRequest::fictionalTestInput()
{
    Source source;
    source.id = "fictional-source";
    source.opportunityID = "fictional-provider-test";
    source.revision = 1;
    source.text = "A fictional team reviews 40 requests each month. A coordinator checks every "
                  "draft before sending.";
    source.channel = Channel::meeting;
    source.finalized = true;
    // 1970-01-01 00:00:00 UTC.
    source.createdAt = -unixEpochOffset;

    // An active cloud call with one finalized meeting source. The window holds that same source
    // under its id and revision 1, and only that id may be cited.
    OpportunityState state;
    state.schemaVersion = 1;
    state.id = "fictional-provider-test";
    state.company = "Fictional sample team";
    state.title = "Fictional request review";
    state.language = Language::english;
    state.isDemo = false;
    state.mode = ProcessingMode::cloud;
    state.phase = ProcessingPhase::active;
    state.activity = Activity::quiet;
    state.quietCoaching = false;
    state.generation = "fictional-provider-generation";
    state.sources = { source };

    return ReasoningInput(std::move(state),
        AnalysisWindow { .sources = { source }, .keys = { "fictional-source@1" } },
        { "fictional-source" }, /*isRecap=*/false, ReasoningProfile::full, {}, std::nullopt,
        std::nullopt);
}

} // namespace norvail
