/*
 * Declares the JSONCoder specialisation for Cue. Its static decode and encode are defined in
 * cue_json.cpp.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/cue.h"
#include "core/record/source_json.h"

namespace norvail {

template <> struct JSONCoder<Cue> {
    static Cue decode(const Json& value);
    static Json encode(const Cue& value);
};

} // namespace norvail
