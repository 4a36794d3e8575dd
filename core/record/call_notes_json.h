/*
 * Declares the JSON coder for a call's running notes about the lead.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/call_notes.h"

namespace norvail {

template <> struct JSONCoder<CallNotes> {
    static CallNotes decode(const Json& value);
    static Json encode(const CallNotes& value);
};

} // namespace norvail
