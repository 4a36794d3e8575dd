#pragma once

#include "core/json/json_coding.h"
#include "core/record/prepare_brief.h"

namespace norvail {

template <> struct JSONCoder<OpeningQuestion> {
    static OpeningQuestion decode(const Json& value);
    static Json encode(const OpeningQuestion& value);
};

template <> struct JSONCoder<LikelyFit> {
    static LikelyFit decode(const Json& value);
    static Json encode(const LikelyFit& value);
};

// A brief without "nameDigest" reads with the empty digest, which matches no name.
template <> struct JSONCoder<PrepareBrief> {
    static PrepareBrief decode(const Json& value);
    static Json encode(const PrepareBrief& value);
};

} // namespace norvail
