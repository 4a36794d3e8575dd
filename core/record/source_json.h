/*
 * Declares the JSON coders for Stage, Source and SourceRef. Stage encodes inline as a plain int,
 * while decoding checks that int against the known stages before accepting it.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/enumerations.h"
#include "core/record/source.h"

namespace norvail {

// Stage is stored as its integer raw value.
template <> struct JSONCoder<Stage> {
    static Stage decode(const Json& value);
    static Json encode(Stage value) { return static_cast<int>(value); }
};

template <> struct JSONCoder<Source> {
    static Source decode(const Json& value);
    static Json encode(const Source& value);
};

template <> struct JSONCoder<SourceRef> {
    static SourceRef decode(const Json& value);
    static Json encode(const SourceRef& value);
};

} // namespace norvail
