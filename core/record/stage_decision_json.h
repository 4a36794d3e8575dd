/*
 * Declares the JSON coder for stage decisions. The included source coders supply the Stage coding
 * its stage field needs.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/source_json.h"
#include "core/record/stage_decision.h"

namespace norvail {

template <> struct JSONCoder<StageDecision> {
    static StageDecision decode(const Json& value);
    static Json encode(const StageDecision& value);
};

} // namespace norvail
