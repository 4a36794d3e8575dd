/*
 * Declares the JSON coders for a call plan and the types it nests: facts, the problem, interest,
 * fit and plan moves. Each coder is a pair of static functions, decode from a Json value and
 * encode to one, which the generic JSON coding finds by type.
 */
#pragma once

#include "core/json/json_coding.h"
#include "core/record/call_plan.h"

namespace norvail {

template <> struct JSONCoder<CallPlan::Fact> {
    static CallPlan::Fact decode(const Json& value);
    static Json encode(const CallPlan::Fact& value);
};

template <> struct JSONCoder<CallPlan::Problem> {
    static CallPlan::Problem decode(const Json& value);
    static Json encode(const CallPlan::Problem& value);
};

template <> struct JSONCoder<CallPlan::Interest> {
    static CallPlan::Interest decode(const Json& value);
    static Json encode(const CallPlan::Interest& value);
};

template <> struct JSONCoder<CallPlan::Fit> {
    static CallPlan::Fit decode(const Json& value);
    static Json encode(const CallPlan::Fit& value);
};

template <> struct JSONCoder<PlanMove> {
    static PlanMove decode(const Json& value);
    static Json encode(const PlanMove& value);
};

// A stored plan without "id" reads with a fresh one; without "reviewedRefs", with an empty set.
template <> struct JSONCoder<CallPlan> {
    static CallPlan decode(const Json& value);
    static Json encode(const CallPlan& value);
};

} // namespace norvail
