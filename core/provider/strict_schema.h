#pragma once

#include "core/json/json_coding.h"
#include "core/provider/ai_provider.h"

namespace norvail::ProviderRequest {

// The contract's answer schema in the strict structured-output form that OpenAI and Anthropic
// expect: lower-case type names, every object closed ("additionalProperties" false) with all its
// properties listed as required in ascending order, and each property that the contract does not
// require, or marks "nullable", made nullable. OpenAI writes a nullable node as a type pair
// [type, "null"] (an "enum" then also admits null) and keeps "maxItems"; Anthropic wraps it as
// {"anyOf": [node, {"type": "null"}]} and drops "maxItems". Members other than "type", "enum",
// "properties", "items" and "maxItems" are left out. Throws `ProviderError` `invalidResponse`
// when a node's "type" is not a string. Must not be called for Gemini, which takes the schema
// unconverted.
[[nodiscard]] Json strictSchema(const Json& schema, AIProvider provider);

} // namespace norvail::ProviderRequest
