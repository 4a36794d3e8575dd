#pragma once

#include "core/record/opportunity_state.h"

#include <string>
#include <string_view>

// The bytes a repository keeps for one opportunity: the record's compact JSON form.
namespace norvail::OpportunityPayload {

// The only record layout this build reads and writes.
inline constexpr std::int64_t supportedSchemaVersion = 1;

// Compact JSON of `state`; throws `JSONError` for a number JSON cannot hold (NaN, infinity).
[[nodiscard]] std::string encode(const OpportunityState& state);

// Reads a payload strictly, whatever its schema version; throws `JSONError`.
[[nodiscard]] OpportunityState decode(std::string_view payload);

// Reads a payload to be opened: as `decode`, then refuses a schema version other than 1 with
// `EngineError::unsupportedSchema`. Nothing is repaired.
[[nodiscard]] OpportunityState decodeForLoading(std::string_view payload);

} // namespace norvail::OpportunityPayload
