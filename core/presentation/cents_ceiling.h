#pragma once

#include <string>

// Money on screens that must never understate a ceiling: the amount is read as the shortest
// decimal text that round-trips to the same double (so 0.07 is 0.07, not 0.0700000000000000067),
// and only digits past the cents round it up.
namespace norvail {

// "$" and the amount rounded up to the next whole cent, two decimals and a point whatever the
// locale: 0.07 → "$0.07", 0.1201 → "$0.13". A negative amount rounds toward zero's ceiling
// (−0.071 → "-$0.07"). Throws std::domain_error for NaN, infinities and amounts of 10^15 or more.
[[nodiscard]] std::string dollarsRoundedUpToCent(double amount);

} // namespace norvail
