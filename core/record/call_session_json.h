/*
 * Declares the JSON coder for one call session of an opportunity.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/call_session.h"

namespace norvail {

template <> struct JSONCoder<CallSession> {
    static CallSession decode(const Json& value);
    static Json encode(const CallSession& value);
};

} // namespace norvail
