#pragma once

#include <string>

namespace norvail {

struct OpportunityState;

// The stored text of a record, byte for byte what `writeJSON(encodeJSON(state))` gives, written
// straight from the record because it is saved after every command and the generic tree costs
// several times more on a long call history. Fails exactly as that expression does (a number
// that is not finite, text that is not UTF-8).
[[nodiscard]] std::string writeOpportunityStateJSON(const OpportunityState& state);

} // namespace norvail
