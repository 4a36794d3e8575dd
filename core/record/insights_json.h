/*
 * Declares the JSONCoder specialisations for the three insight types. Each pairs a static decode,
 * which takes a Json value, with a static encode that returns one.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/insights.h"

namespace norvail {

template <> struct JSONCoder<ModelQuestion> {
    static ModelQuestion decode(const Json& value);
    static Json encode(const ModelQuestion& value);
};

template <> struct JSONCoder<Recommendation> {
    static Recommendation decode(const Json& value);
    static Json encode(const Recommendation& value);
};

template <> struct JSONCoder<InsightBundle> {
    static InsightBundle decode(const Json& value);
    static Json encode(const InsightBundle& value);
};

} // namespace norvail
