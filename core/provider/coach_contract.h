#pragma once

#include "core/json/json_coding.h"

#include <string>

namespace norvail {

// What every model request carries whatever the provider: the system instructions, the user
// payload as compact JSON text, and the answer schema in the contract's own dialect (upper-case
// type names "OBJECT", "ARRAY", "STRING", "INTEGER", "BOOLEAN", a Boolean "nullable",
// "maxItems"). Gemini takes the schema as it is; OpenAI and Anthropic take it converted by
// `ProviderRequest::strictSchema`.
struct CoachContract {
    std::string instructions;
    std::string context;
    Json schema;

    friend bool operator==(const CoachContract&, const CoachContract&) = default;
};

} // namespace norvail
