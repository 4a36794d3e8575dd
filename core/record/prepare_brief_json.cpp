#include "core/record/prepare_brief_json.h"

#include "core/record/source_json.h"

namespace norvail {

OpeningQuestion JSONCoder<OpeningQuestion>::decode(const Json& value)
{
    OpeningQuestion question;
    question.id = field<std::string>(value, "id");
    question.checkpoint = field<Checkpoint>(value, "checkpoint");
    question.text = field<std::string>(value, "text");
    question.learns = field<std::string>(value, "learns");
    question.refs = field<std::vector<SourceRef>>(value, "refs");
    return question;
}

Json JSONCoder<OpeningQuestion>::encode(const OpeningQuestion& question)
{
    Json out = Json::object();
    put(out, "id", question.id);
    put(out, "checkpoint", question.checkpoint);
    put(out, "text", question.text);
    put(out, "learns", question.learns);
    put(out, "refs", question.refs);
    return out;
}

LikelyFit JSONCoder<LikelyFit>::decode(const Json& value)
{
    return LikelyFit { field<FitVerdict>(value, "verdict"), field<std::string>(value, "text") };
}

Json JSONCoder<LikelyFit>::encode(const LikelyFit& fit)
{
    Json out = Json::object();
    put(out, "verdict", fit.verdict);
    put(out, "text", fit.text);
    return out;
}

PrepareBrief JSONCoder<PrepareBrief>::decode(const Json& value)
{
    PrepareBrief brief;
    brief.id = field<std::string>(value, "id");
    brief.opportunityID = field<std::string>(value, "opportunityID");
    brief.sourceKeys = field<std::vector<std::string>>(value, "sourceKeys");
    brief.createdAt = field<Date>(value, "createdAt");
    brief.questions = field<std::vector<OpeningQuestion>>(value, "questions");
    brief.likelyFit = field<LikelyFit>(value, "likelyFit");
    brief.watchFor = field<std::vector<std::string>>(value, "watchFor");
    brief.droppedCount = field<std::int64_t>(value, "droppedCount");
    brief.nameDigest = fieldOr<std::string>(value, "nameDigest", {});
    brief.profileDigest = optionalField<std::string>(value, "profileDigest");
    return brief;
}

Json JSONCoder<PrepareBrief>::encode(const PrepareBrief& brief)
{
    Json out = Json::object();
    put(out, "id", brief.id);
    put(out, "opportunityID", brief.opportunityID);
    put(out, "sourceKeys", brief.sourceKeys);
    put(out, "createdAt", brief.createdAt);
    put(out, "questions", brief.questions);
    put(out, "likelyFit", brief.likelyFit);
    put(out, "watchFor", brief.watchFor);
    put(out, "droppedCount", brief.droppedCount);
    put(out, "nameDigest", brief.nameDigest);
    put(out, "profileDigest", brief.profileDigest);
    return out;
}

} // namespace norvail
