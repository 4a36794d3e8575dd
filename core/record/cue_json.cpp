#include "core/record/cue_json.h"

namespace norvail {

Cue JSONCoder<Cue>::decode(const Json& value)
{
    Cue cue;
    cue.id = field<std::string>(value, "id");
    cue.checkpoint = field<Checkpoint>(value, "checkpoint");
    cue.text = field<std::string>(value, "text");
    cue.why = field<std::string>(value, "why");
    cue.refs = field<std::vector<SourceRef>>(value, "refs");
    cue.generation = field<std::string>(value, "generation");
    cue.workingRevision = field<std::int64_t>(value, "workingRevision");
    cue.expiresAt = field<double>(value, "expiresAt");
    cue.lifecycle = field<CueLifecycle>(value, "lifecycle");
    cue.deduplicationKey = field<std::string>(value, "deduplicationKey");
    cue.manual = optionalField<bool>(value, "manual");
    cue.keptCount = optionalField<std::int64_t>(value, "keptCount");
    cue.inputEndUptime = optionalField<double>(value, "inputEndUptime");
    cue.candidateReadyUptime = optionalField<double>(value, "candidateReadyUptime");
    cue.inputFinalizedUptime = optionalField<double>(value, "inputFinalizedUptime");
    cue.origin = optionalField<CueOrigin>(value, "origin");
    return cue;
}

Json JSONCoder<Cue>::encode(const Cue& cue)
{
    Json out = Json::object();
    put(out, "id", cue.id);
    put(out, "checkpoint", cue.checkpoint);
    put(out, "text", cue.text);
    put(out, "why", cue.why);
    put(out, "refs", cue.refs);
    put(out, "generation", cue.generation);
    put(out, "workingRevision", cue.workingRevision);
    put(out, "expiresAt", cue.expiresAt);
    put(out, "lifecycle", cue.lifecycle);
    put(out, "deduplicationKey", cue.deduplicationKey);
    put(out, "manual", cue.manual);
    put(out, "keptCount", cue.keptCount);
    put(out, "inputEndUptime", cue.inputEndUptime);
    put(out, "candidateReadyUptime", cue.candidateReadyUptime);
    put(out, "inputFinalizedUptime", cue.inputFinalizedUptime);
    put(out, "origin", cue.origin);
    return out;
}

} // namespace norvail
