/*
 * Builds the HTTP POST for an OpenAI Responses or Anthropic Messages call: it converts the
 * contract's schema, sets the URL, headers and time-out, then serialises a provider-specific JSON
 * body. The reasoning effort for provider, model and profile decides whether a thinking or
 * reasoning member is added. Size is checked only after serialisation, because the limit applies
 * to the written body bytes.
 */
#include "core/provider/structured_request.h"

#include "core/provider/gemini_error.h"
#include "core/provider/provider_error.h"
#include "core/provider/request_credentials.h"
#include "core/provider/strict_schema.h"

#include <cassert>
#include <string>

namespace norvail {

// Sent as the "anthropic-version" header on every Anthropic request.
static constexpr std::string_view anthropicVersion = "2026-10-21";

static Json anthropicBody(const CoachContract& contract, Json schema, std::string_view model,
    std::int64_t outputLimit, std::optional<std::string_view> effort)
{
    Json outputConfig
        = { { "format", { { "type", "json_schema" }, { "schema", std::move(schema) } } } };
    Json body = {
        { "model", model },
        { "max_tokens", outputLimit },
        // Standard processing only: the confirmed rates do not cover a priority tier.
        { "service_tier", "standard_only" },
        { "system", contract.instructions },
        { "messages", Json::array({ { { "role", "user" }, { "content", contract.context } } }) },
    };
    // With an effort, the effort goes into output_config beside the format and adaptive thinking
    // is switched on; without one neither member appears.
    if (effort) {
        outputConfig["effort"] = *effort;
        body["thinking"] = { { "type", "adaptive" } };
    }
    // Assigned last so the effort, when present, is already inside the configuration.
    body["output_config"] = std::move(outputConfig);
    return body;
}

static Json openAIBody(const CoachContract& contract, Json schema, std::string_view model,
    std::int64_t outputLimit, std::optional<std::string_view> effort)
{
    Json body = {
        { "model", model },
        // Nothing of a call is kept on the provider's side beyond the request itself.
        { "store", false },
        { "service_tier", "default" },
        { "max_output_tokens", outputLimit },
        { "instructions", contract.instructions },
        { "input",
            Json::array({ { { "role", "user" },
                { "content",
                    Json::array(
                        { { { "type", "input_text" }, { "text", contract.context } } }) } } }) },
        { "text",
            { { "format",
                { { "type", "json_schema" }, { "name", "norvail_analysis" }, { "strict", true },
                    { "schema", std::move(schema) } } } } },
    };
    // The reasoning member appears only when an effort applies to this provider, model and
    // profile.
    if (effort)
        body["reasoning"] = { { "mode", "standard" }, { "effort", *effort } };
    return body;
}

HTTPRequest ProviderRequest::structuredRequest(const CoachContract& contract, std::string_view key,
    AIProvider provider, std::string_view model, std::optional<std::string_view> workspaceID,
    std::int64_t outputLimit, ReasoningProfile profile)
{
    assert(
        provider != AIProvider::gemini && "Gemini requests are built from the Gemini base request");
    assert(isValidAPIKey(key) && isValidModelID(model) && "the caller checks key and model first");
    // Converted before any header is set, so a schema node without a text type throws
    // invalidResponse before the workspace id is checked.
    Json schema = strictSchema(contract.schema, provider);

    const bool anthropic = provider == AIProvider::anthropic;
    HTTPRequest request {
        .method = "POST",
        .url = std::string(apiBaseURL(provider)) + (anthropic ? "/v1/messages" : "/v1/responses"),
        .headers = {},
        .body = {},
        .timeout = requestTimeout(profile),
    };
    setHeader(request, "Content-Type", "application/json");
    setHeader(request, "Authorization", "Bearer " + std::string(key));
    if (anthropic) {
        setHeader(request, "anthropic-version", anthropicVersion);
        // A workspace id is validated only for Anthropic; for OpenAI any value, even a malformed
        // one, is ignored without error.
        if (workspaceID) {
            if (!isValidWorkspaceID(*workspaceID))
                throw ProviderError(ProviderError::Kind::invalidWorkspace);
            setHeader(request, "anthropic-workspace-id", *workspaceID);
        }
    }

    const std::optional<std::string_view> effort = reasoningEffort(provider, model, profile);
    const Json body = anthropic
        ? anthropicBody(contract, std::move(schema), model, outputLimit, effort)
        : openAIBody(contract, std::move(schema), model, outputLimit, effort);
    request.body = writeJSON(body);
    // Only Anthropic's default model is size-limited; for example a 95,000-byte body throws
    // contextTooLarge while exactly 90,000 bytes passes.
    if (anthropic && model == defaultModel(AIProvider::anthropic)
        && request.body.size() > maxAnthropicDefaultModelBodyBytes)
        throw GeminiError(GeminiError::Kind::contextTooLarge);
    return request;
}

} // namespace norvail
