#pragma once

#include "core/json/json_coding.h"
#include "core/provider/reasoning_profile.h"

// The answer schemas of coaching requests, in the contract's dialect: upper-case type names,
// a Boolean "nullable", "maxItems". Providers other than Gemini convert them.
namespace norvail::CoachRequest {

// {"type": "STRING"}.
[[nodiscard]] Json stringSchema();

// {"type": "STRING", "nullable": true}.
[[nodiscard]] Json nullableStringSchema();

// One citation {"id", "revision", "quote"}, all required.
[[nodiscard]] Json citationSchema();

// {"type": "ARRAY"} of at most four citations {"id", "revision", "quote"}.
[[nodiscard]] Json refsSchema();

// A "STRING" limited to the raw values of `E`.
template <StringEnum E> [[nodiscard]] Json enumSchema()
{
    return { { "type", "STRING" }, { "enum", rawValuesJSON<E>() } };
}

// A "STRING" limited to the six checkpoint names.
[[nodiscard]] Json checkpointSchema();

// The whole answer schema of a `full`, `deep`, `live` or `plan` request. The other profiles
// have contracts of their own; asking for one is a programming error.
[[nodiscard]] Json responseSchema(ReasoningProfile profile);

} // namespace norvail::CoachRequest
