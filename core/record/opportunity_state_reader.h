#pragma once

#include <string_view>

namespace norvail {

struct OpportunityState;

// Reads the stored text of a record straight into it: the same record as
// `decodeJSON<OpportunityState>(parseJSON(text))`, several times faster on a long call
// history. Anything the direct path does not take (an error, or a form it leaves to the
// generic reader) is read again by the generic reader, so a failure is always the generic
// reader's `JSONError`, with its message and path.
[[nodiscard]] OpportunityState readOpportunityStateJSON(std::string_view text);

} // namespace norvail
