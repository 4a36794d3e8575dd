#pragma once

#include "core/record/opportunity_state.h"
#include "core/storage/opportunity_summary.h"

#include <cstddef>
#include <optional>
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

// The list row of a payload, as `summaryOf(decode(payload))` gives it, or nothing when the record
// is marked deleted. Reads only the record's own text, number and flag members; its lists and
// nested records are checked to be well-formed JSON (a list or an object where the member's type
// tells which) and skipped unread. A payload that check refuses is decoded whole, so it fails with
// `decode`'s `JSONError`; damage inside a list or nested record that is still well-formed JSON is
// left for `decode` to find when the record is opened.
[[nodiscard]] std::optional<OpportunitySummary> decodeSummary(std::string_view payload);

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
