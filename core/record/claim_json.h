#pragma once

#include "core/json/json_coding.h"
#include "core/record/claim.h"
#include "core/record/source_json.h"

namespace norvail {

template <> struct JSONCoder<Claim> {
    static Claim decode(const Json& value);
    static Json encode(const Claim& value);
};

template <> struct JSONCoder<Proposal> {
    static Proposal decode(const Json& value);
    static Json encode(const Proposal& value);
};

// Never stored; the form exists for completeness and follows the same rules.
template <> struct JSONCoder<ReviewGroup> {
    static ReviewGroup decode(const Json& value);
    static Json encode(const ReviewGroup& value);
};

} // namespace norvail
