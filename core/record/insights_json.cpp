#include "core/record/insights_json.h"

#include "core/record/source_json.h"

namespace norvail {

ModelQuestion JSONCoder<ModelQuestion>::decode(const Json& value)
{
    ModelQuestion question;
    question.checkpoint = field<Checkpoint>(value, "checkpoint");
    question.text = field<std::string>(value, "text");
    question.refs = field<std::vector<SourceRef>>(value, "refs");
    question.why = optionalField<std::string>(value, "why");
    return question;
}

Json JSONCoder<ModelQuestion>::encode(const ModelQuestion& question)
{
    Json out = Json::object();
    put(out, "checkpoint", question.checkpoint);
    put(out, "text", question.text);
    put(out, "refs", question.refs);
    put(out, "why", question.why);
    return out;
}

Recommendation JSONCoder<Recommendation>::decode(const Json& value)
{
    Recommendation recommendation;
    recommendation.id = field<std::string>(value, "id");
    recommendation.title = field<std::string>(value, "title");
    recommendation.approach = field<std::string>(value, "approach");
    recommendation.humanReview = field<std::string>(value, "humanReview");
    recommendation.valueHypothesis = field<std::string>(value, "valueHypothesis");
    recommendation.validation = field<std::string>(value, "validation");
    recommendation.alternatives = field<std::vector<std::string>>(value, "alternatives");
    recommendation.refs = field<std::vector<SourceRef>>(value, "refs");
    return recommendation;
}

Json JSONCoder<Recommendation>::encode(const Recommendation& recommendation)
{
    Json out = Json::object();
    put(out, "id", recommendation.id);
    put(out, "title", recommendation.title);
    put(out, "approach", recommendation.approach);
    put(out, "humanReview", recommendation.humanReview);
    put(out, "valueHypothesis", recommendation.valueHypothesis);
    put(out, "validation", recommendation.validation);
    put(out, "alternatives", recommendation.alternatives);
    put(out, "refs", recommendation.refs);
    return out;
}

InsightBundle JSONCoder<InsightBundle>::decode(const Json& value)
{
    InsightBundle bundle;
    bundle.opportunityID = field<std::string>(value, "opportunityID");
    bundle.generation = field<std::string>(value, "generation");
    bundle.workingRevision = field<std::int64_t>(value, "workingRevision");
    bundle.question = optionalField<ModelQuestion>(value, "question");
    bundle.recommendations = field<std::vector<Recommendation>>(value, "recommendations");
    bundle.createdAt = field<Date>(value, "createdAt");
    bundle.candidateReadyUptime = optionalField<double>(value, "candidateReadyUptime");
    bundle.inputEndUptime = optionalField<double>(value, "inputEndUptime");
    bundle.inputFinalizedUptime = optionalField<double>(value, "inputFinalizedUptime");
    return bundle;
}

Json JSONCoder<InsightBundle>::encode(const InsightBundle& bundle)
{
    Json out = Json::object();
    put(out, "opportunityID", bundle.opportunityID);
    put(out, "generation", bundle.generation);
    put(out, "workingRevision", bundle.workingRevision);
    put(out, "question", bundle.question);
    put(out, "recommendations", bundle.recommendations);
    put(out, "createdAt", bundle.createdAt);
    put(out, "candidateReadyUptime", bundle.candidateReadyUptime);
    put(out, "inputEndUptime", bundle.inputEndUptime);
    put(out, "inputFinalizedUptime", bundle.inputFinalizedUptime);
    return out;
}

} // namespace norvail
