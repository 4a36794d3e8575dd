#include "core/record/call_plan_json.h"

#include "core/record/source_json.h"

namespace norvail {

CallPlan::Fact JSONCoder<CallPlan::Fact>::decode(const Json& value)
{
    return CallPlan::Fact { field<std::string>(value, "text"),
        field<std::vector<SourceRef>>(value, "refs") };
}

Json JSONCoder<CallPlan::Fact>::encode(const CallPlan::Fact& fact)
{
    Json out = Json::object();
    put(out, "text", fact.text);
    put(out, "refs", fact.refs);
    return out;
}

CallPlan::Problem JSONCoder<CallPlan::Problem>::decode(const Json& value)
{
    CallPlan::Problem problem;
    problem.suspected = field<std::vector<std::string>>(value, "suspected");
    problem.confirmed = field<std::vector<std::string>>(value, "confirmed");
    problem.refs = field<std::vector<SourceRef>>(value, "refs");
    return problem;
}

Json JSONCoder<CallPlan::Problem>::encode(const CallPlan::Problem& problem)
{
    Json out = Json::object();
    put(out, "suspected", problem.suspected);
    put(out, "confirmed", problem.confirmed);
    put(out, "refs", problem.refs);
    return out;
}

CallPlan::Interest JSONCoder<CallPlan::Interest>::decode(const Json& value)
{
    CallPlan::Interest interest;
    interest.level = field<InterestLevel>(value, "level");
    interest.signals = field<std::vector<std::string>>(value, "signals");
    interest.refs = field<std::vector<SourceRef>>(value, "refs");
    return interest;
}

Json JSONCoder<CallPlan::Interest>::encode(const CallPlan::Interest& interest)
{
    Json out = Json::object();
    put(out, "level", interest.level);
    put(out, "signals", interest.signals);
    put(out, "refs", interest.refs);
    return out;
}

CallPlan::Fit JSONCoder<CallPlan::Fit>::decode(const Json& value)
{
    CallPlan::Fit fit;
    fit.verdict = field<FitVerdict>(value, "verdict");
    fit.matches = field<std::vector<std::string>>(value, "matches");
    fit.gaps = field<std::vector<std::string>>(value, "gaps");
    fit.refs = field<std::vector<SourceRef>>(value, "refs");
    return fit;
}

Json JSONCoder<CallPlan::Fit>::encode(const CallPlan::Fit& fit)
{
    Json out = Json::object();
    put(out, "verdict", fit.verdict);
    put(out, "matches", fit.matches);
    put(out, "gaps", fit.gaps);
    put(out, "refs", fit.refs);
    return out;
}

PlanMove JSONCoder<PlanMove>::decode(const Json& value)
{
    PlanMove move;
    move.id = field<std::string>(value, "id");
    move.checkpoint = field<Checkpoint>(value, "checkpoint");
    move.text = field<std::string>(value, "text");
    move.why = field<std::string>(value, "why");
    move.useWhen = field<std::string>(value, "useWhen");
    move.refs = field<std::vector<SourceRef>>(value, "refs");
    return move;
}

Json JSONCoder<PlanMove>::encode(const PlanMove& move)
{
    Json out = Json::object();
    put(out, "id", move.id);
    put(out, "checkpoint", move.checkpoint);
    put(out, "text", move.text);
    put(out, "why", move.why);
    put(out, "useWhen", move.useWhen);
    put(out, "refs", move.refs);
    return out;
}

CallPlan JSONCoder<CallPlan>::decode(const Json& value)
{
    CallPlan plan;
    auto id = optionalField<std::string>(value, "id");
    plan.id = id ? std::move(*id) : randomUUIDString();
    plan.generation = field<std::string>(value, "generation");
    plan.createdAt = field<Date>(value, "createdAt");
    plan.leadProfile = field<std::vector<CallPlan::Fact>>(value, "leadProfile");
    plan.problem = field<CallPlan::Problem>(value, "problem");
    plan.gaps = field<std::vector<std::string>>(value, "gaps");
    plan.moves = field<std::vector<PlanMove>>(value, "moves");
    plan.doNotAsk = field<std::vector<std::string>>(value, "doNotAsk");
    plan.stage = field<PlanStage>(value, "stage");
    plan.reviewedRefs = fieldOr<std::set<SourceRef>>(value, "reviewedRefs", {});
    plan.builtFromSpeechKey = optionalField<std::string>(value, "builtFromSpeechKey");
    plan.interest = optionalField<CallPlan::Interest>(value, "interest");
    plan.fit = optionalField<CallPlan::Fit>(value, "fit");
    return plan;
}

Json JSONCoder<CallPlan>::encode(const CallPlan& plan)
{
    Json out = Json::object();
    put(out, "id", plan.id);
    put(out, "generation", plan.generation);
    put(out, "createdAt", plan.createdAt);
    put(out, "leadProfile", plan.leadProfile);
    put(out, "problem", plan.problem);
    put(out, "gaps", plan.gaps);
    put(out, "moves", plan.moves);
    put(out, "doNotAsk", plan.doNotAsk);
    put(out, "stage", plan.stage);
    put(out, "reviewedRefs", plan.reviewedRefs);
    put(out, "builtFromSpeechKey", plan.builtFromSpeechKey);
    put(out, "interest", plan.interest);
    put(out, "fit", plan.fit);
    return out;
}

} // namespace norvail
