#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvail {
struct OpportunityState;
}

// Shared by the direct reader and writer of the stored record, and seen by their tests.
namespace norvail::detail {

// The direct paths alone: nothing where they leave the text or the record to the generic path
// (any error, and the rare forms they do not take).
[[nodiscard]] std::optional<OpportunityState> readDirectly(std::string_view text);
[[nodiscard]] std::optional<std::string> writeDirectly(const OpportunityState& state);

} // namespace norvail::detail
