#pragma once

#include "core/json/json_coding.h"
#include "core/record/timing_sample.h"

namespace norvail {

// Writing a sample whose seconds are not finite fails.
template <> struct JSONCoder<TimingSample> {
    static TimingSample decode(const Json& value);
    static Json encode(const TimingSample& value);
};

} // namespace norvail
