/*
 * Declares the JSON coder for the cue answer of an analysis result.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/analysis_result.h"

namespace norvail {

template <> struct JSONCoder<AnalysisResult::Answer> {
    static AnalysisResult::Answer decode(const Json& value);
    static Json encode(const AnalysisResult::Answer& value);
};

} // namespace norvail
