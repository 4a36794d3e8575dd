#pragma once

#include "core/record/analysis_result.h"
#include "core/json/json_coding.h"

namespace norvail {

template <> struct JSONCoder<AnalysisResult::Answer> {
    static AnalysisResult::Answer decode(const Json& value);
    static Json encode(const AnalysisResult::Answer& value);
};

} // namespace norvail
