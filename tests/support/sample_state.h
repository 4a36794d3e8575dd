#pragma once

#include "core/record/opportunity_state.h"

#include <cstddef>

namespace norvail::test {

// A record in which every field is set: every optional present, every list, set and map
// non-empty, down to the nested records, with text that needs escaping ("/", quotes, a line
// break) and non-ASCII letters. Deterministic, so two calls give equal records.
[[nodiscard]] OpportunityState fullSampleState();

// A record of `sourceCount` finalized call lines of one to three sentences each, alternating
// microphone and meeting, with capture times and speakers; one accepted claim and one pending
// proposal per 20 sources, each citing two of them, and their applied-input keys. Sized like a
// long call history, for size and speed checks. Deterministic.
[[nodiscard]] OpportunityState sampleStateWithSources(std::size_t sourceCount);

} // namespace norvail::test
