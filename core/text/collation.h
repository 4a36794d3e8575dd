#pragma once

#include <compare>
#include <string_view>

namespace norvail {

// The "localized standard" order of names shown in lists: the default locale's collation with
// digits compared by numeric value ("Mic 2" before "Mic 10"). Names that collate the same give
// `equivalent`; callers add their own tie-break.
[[nodiscard]] std::weak_ordering localizedStandardCompare(std::string_view a, std::string_view b);

} // namespace norvail
