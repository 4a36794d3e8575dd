#include "core/record/source_json.h"

namespace norvail {

Stage JSONCoder<Stage>::decode(const Json& value)
{
    if (auto stage = stageFromRawValue(JSONCoder<int>::decode(value)))
        return *stage;
    throw JSONError("value outside its table");
}

Source JSONCoder<Source>::decode(const Json& value)
{
    Source source;
    source.id = field<std::string>(value, "id");
    source.opportunityID = field<std::string>(value, "opportunityID");
    source.revision = field<std::int64_t>(value, "revision");
    source.text = field<std::string>(value, "text");
    source.channel = field<Channel>(value, "channel");
    source.finalized = field<bool>(value, "finalized");
    source.createdAt = field<double>(value, "createdAt");
    source.captureStartUptime = optionalField<double>(value, "captureStartUptime");
    source.captureEndUptime = optionalField<double>(value, "captureEndUptime");
    source.sessionID = optionalField<std::string>(value, "sessionID");
    source.finalizedUptime = optionalField<double>(value, "finalizedUptime");
    source.speaker = optionalField<Speaker>(value, "speaker");
    source.probableEcho = optionalField<bool>(value, "probableEcho");
    source.origin = optionalField<SourceOrigin>(value, "origin");
    return source;
}

Json JSONCoder<Source>::encode(const Source& source)
{
    Json out = Json::object();
    put(out, "id", source.id);
    put(out, "opportunityID", source.opportunityID);
    put(out, "revision", source.revision);
    put(out, "text", source.text);
    put(out, "channel", source.channel);
    put(out, "finalized", source.finalized);
    put(out, "createdAt", source.createdAt);
    put(out, "captureStartUptime", source.captureStartUptime);
    put(out, "captureEndUptime", source.captureEndUptime);
    put(out, "sessionID", source.sessionID);
    put(out, "finalizedUptime", source.finalizedUptime);
    put(out, "speaker", source.speaker);
    put(out, "probableEcho", source.probableEcho);
    put(out, "origin", source.origin);
    return out;
}

SourceRef JSONCoder<SourceRef>::decode(const Json& value)
{
    return SourceRef { field<std::string>(value, "id"), field<std::int64_t>(value, "revision"),
        field<std::string>(value, "quote") };
}

Json JSONCoder<SourceRef>::encode(const SourceRef& ref)
{
    Json out = Json::object();
    put(out, "id", ref.id);
    put(out, "revision", ref.revision);
    put(out, "quote", ref.quote);
    return out;
}

} // namespace norvail
