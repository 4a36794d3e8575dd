#include "core/record/call_session_json.h"

#include "core/record/timing_sample_json.h"

namespace norvail {

CallSession JSONCoder<CallSession>::decode(const Json& value)
{
    CallSession session;
    session.id = field<std::string>(value, "id");
    session.startedAt = field<Date>(value, "startedAt");
    session.endedAt = optionalField<Date>(value, "endedAt");
    session.sourceDescription = field<std::string>(value, "sourceDescription");
    session.cloudEnabled = field<bool>(value, "cloudEnabled");
    session.noticeConfirmed = field<bool>(value, "noticeConfirmed");
    session.gapCount = field<std::int64_t>(value, "gapCount");
    session.cutoffUptime = optionalField<double>(value, "cutoffUptime");
    session.timing = optionalField<std::vector<TimingSample>>(value, "timing");
    session.speakersDeclared = optionalField<bool>(value, "speakersDeclared");
    return session;
}

Json JSONCoder<CallSession>::encode(const CallSession& session)
{
    Json out = Json::object();
    put(out, "id", session.id);
    put(out, "startedAt", session.startedAt);
    put(out, "endedAt", session.endedAt);
    put(out, "sourceDescription", session.sourceDescription);
    put(out, "cloudEnabled", session.cloudEnabled);
    put(out, "noticeConfirmed", session.noticeConfirmed);
    put(out, "gapCount", session.gapCount);
    put(out, "cutoffUptime", session.cutoffUptime);
    put(out, "timing", session.timing);
    put(out, "speakersDeclared", session.speakersDeclared);
    return out;
}

} // namespace norvail
