/*
 * Codes the call plan and each of its parts (facts, problem, interest, fit and moves) as JSON.
 * Each coder just hands its type to decodeFields or encodeFields, which work from the field tables
 * shared by the record types. Only the whole plan gets readFields and writeFields instantiated
 * here, so direct scanner reading and writing is set up for CallPlan but not, in this file, for
 * its parts.
 */
#include "core/record/call_plan_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

CallPlan::Fact JSONCoder<CallPlan::Fact>::decode(const Json& value)
{
    return decodeFields<CallPlan::Fact>(value);
}

Json JSONCoder<CallPlan::Fact>::encode(const CallPlan::Fact& fact)
{
    return encodeFields(fact);
}

CallPlan::Problem JSONCoder<CallPlan::Problem>::decode(const Json& value)
{
    return decodeFields<CallPlan::Problem>(value);
}

Json JSONCoder<CallPlan::Problem>::encode(const CallPlan::Problem& problem)
{
    return encodeFields(problem);
}

CallPlan::Interest JSONCoder<CallPlan::Interest>::decode(const Json& value)
{
    return decodeFields<CallPlan::Interest>(value);
}

Json JSONCoder<CallPlan::Interest>::encode(const CallPlan::Interest& interest)
{
    return encodeFields(interest);
}

CallPlan::Fit JSONCoder<CallPlan::Fit>::decode(const Json& value)
{
    return decodeFields<CallPlan::Fit>(value);
}

Json JSONCoder<CallPlan::Fit>::encode(const CallPlan::Fit& fit)
{
    return encodeFields(fit);
}

PlanMove JSONCoder<PlanMove>::decode(const Json& value)
{
    return decodeFields<PlanMove>(value);
}

Json JSONCoder<PlanMove>::encode(const PlanMove& move)
{
    return encodeFields(move);
}

// Defaults for a missing id or reviewedRefs come from decodeFields and its table, not from this
// function.
CallPlan JSONCoder<CallPlan>::decode(const Json& value)
{
    return decodeFields<CallPlan>(value);
}

Json JSONCoder<CallPlan>::encode(const CallPlan& plan)
{
    return encodeFields(plan);
}

template CallPlan readFields<CallPlan>(JSONScanner&);
template void writeFields<CallPlan>(JSONWriter&, const CallPlan&);

} // namespace norvail
