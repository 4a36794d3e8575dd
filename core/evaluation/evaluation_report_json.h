#pragma once

#include "core/evaluation/evaluation_report.h"
#include "core/json/json_coding.h"

#include <string>

// The JSON form of a run's report: keys sorted, absent optionals left out, present arrays
// written even when empty. Encode-only: nothing reads a report back.
namespace norvail {

template <> struct JSONCoder<EvaluationRequestRecord> {
    static Json encode(const EvaluationRequestRecord& record);
};

template <> struct JSONCoder<EvaluationPauseRecord> {
    static Json encode(const EvaluationPauseRecord& record);
};

template <> struct JSONCoder<EvaluationReport> {
    static Json encode(const EvaluationReport& report);
};

namespace EvaluationReportFormat {

// The report file's text, pretty-printed with sorted keys. Throws `JSONError` for a number
// that is not finite.
[[nodiscard]] std::string encode(const EvaluationReport& report);

} // namespace EvaluationReportFormat

} // namespace norvail
