#pragma once

#include "core/json/json_coding.h"
#include "core/record/source_json.h"
#include "core/record/validation_record.h"

namespace norvail {

// The twelve text keys are required even when empty.
template <> struct JSONCoder<ValidationRecord> {
    static ValidationRecord decode(const Json& value);
    static Json encode(const ValidationRecord& value);
};

} // namespace norvail
