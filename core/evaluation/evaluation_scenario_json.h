/*
 * Declares decode-only `JSONCoder` specialisations for the scenario and each nested type. The
 * generic `field` and `optionalField` helpers find these specialisations when they decode a member
 * of that type, so any new nested type needs its own specialisation here before a parent decoder
 * can read it.
 */
#pragma once

#include "core/evaluation/evaluation_scenario.h"
#include "core/json/json_coding.h"

// The strict reading of scenario files. There is no writer: nothing stores a scenario.
namespace norvail {

template <> struct JSONCoder<EvaluationScenario::Turn::Expect> {
    static EvaluationScenario::Turn::Expect decode(const Json& value);
};

template <> struct JSONCoder<EvaluationScenario::Turn> {
    static EvaluationScenario::Turn decode(const Json& value);
};

template <> struct JSONCoder<EvaluationScenario::ExpectedRecord::Person> {
    static EvaluationScenario::ExpectedRecord::Person decode(const Json& value);
};

template <> struct JSONCoder<EvaluationScenario::ExpectedRecord::Step> {
    static EvaluationScenario::ExpectedRecord::Step decode(const Json& value);
};

template <> struct JSONCoder<EvaluationScenario::ExpectedRecord> {
    static EvaluationScenario::ExpectedRecord decode(const Json& value);
};

template <> struct JSONCoder<EvaluationScenario> {
    static EvaluationScenario decode(const Json& value);
};

} // namespace norvail
