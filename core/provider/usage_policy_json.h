#pragma once

#include "core/json/json_coding.h"
#include "core/provider/usage_policy.h"

namespace norvail {

// The stored policy (the "usagePolicy" setting): field names as keys, absent optionals left out,
// `rateValidUntil` as seconds since 2001. The six non-optional fields are required, so a stored
// policy without "dailyRequestLimit" is refused as a whole.
template <> struct JSONCoder<UsagePolicy> {
    static UsagePolicy decode(const Json& value);
    static Json encode(const UsagePolicy& policy);
};

} // namespace norvail
