#pragma once

#include "core/record/opportunity_state.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The same JSON as `encode` with an empty "sources" list: the rest of the record, for a store that
// keeps the transcript in parts of its own.
[[nodiscard]] std::string encodeWithoutSources(const OpportunityState& state);

// Compact JSON array of `count` of `sources` from `first` on, each element as `encode` writes
// it; throws `JSONError` as `encode` does.
[[nodiscard]] std::string encodeSources(
    const SharedList<Source>& sources, std::size_t first, std::size_t count);

// Reads such an array strictly; throws `JSONError`.
[[nodiscard]] std::vector<Source> decodeSources(std::string_view payload);

} // namespace norvail::OpportunityPayload
