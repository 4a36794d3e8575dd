#include "core/record/stage_decision_json.h"

namespace norvail {

StageDecision JSONCoder<StageDecision>::decode(const Json& value)
{
    StageDecision decision;
    decision.stage = field<Stage>(value, "stage");
    decision.claimIDs = field<std::vector<std::string>>(value, "claimIDs");
    decision.rubricID = field<std::string>(value, "rubricID");
    decision.rubricVersion = field<std::int64_t>(value, "rubricVersion");
    decision.reason = field<std::string>(value, "reason");
    decision.date = field<double>(value, "date");
    return decision;
}

Json JSONCoder<StageDecision>::encode(const StageDecision& decision)
{
    Json out = Json::object();
    put(out, "stage", decision.stage);
    put(out, "claimIDs", decision.claimIDs);
    put(out, "rubricID", decision.rubricID);
    put(out, "rubricVersion", decision.rubricVersion);
    put(out, "reason", decision.reason);
    put(out, "date", decision.date);
    return out;
}

} // namespace norvail
