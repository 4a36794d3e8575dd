#pragma once

#include "core/record/call_notes.h"
#include "core/json/json_coding.h"

namespace norvail {

template <> struct JSONCoder<CallNotes> {
    static CallNotes decode(const Json& value);
    static Json encode(const CallNotes& value);
};

} // namespace norvail
