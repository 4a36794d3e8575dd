#include "core/record/quick_pick_json.h"

#include "core/record/insights_json.h"

namespace norvail {

QuickPick JSONCoder<QuickPick>::decode(const Json& value)
{
    QuickPick pick;
    pick.generation = field<std::string>(value, "generation");
    pick.newestSourceKey = field<std::string>(value, "newestSourceKey");
    pick.planID = optionalField<std::string>(value, "planID");
    pick.rewordDropped = optionalField<bool>(value, "rewordDropped");
    pick.keepCueKey = optionalField<std::string>(value, "keepCueKey");
    pick.moveID = optionalField<std::string>(value, "moveID");
    pick.question = optionalField<ModelQuestion>(value, "question");
    pick.deduplicationKey = optionalField<std::string>(value, "deduplicationKey");
    pick.planStale = field<bool>(value, "planStale");
    pick.retireCueKey = optionalField<std::string>(value, "retireCueKey");
    pick.candidateReadyUptime = optionalField<double>(value, "candidateReadyUptime");
    pick.inputEndUptime = optionalField<double>(value, "inputEndUptime");
    pick.inputFinalizedUptime = optionalField<double>(value, "inputFinalizedUptime");
    return pick;
}

Json JSONCoder<QuickPick>::encode(const QuickPick& pick)
{
    Json out = Json::object();
    put(out, "generation", pick.generation);
    put(out, "newestSourceKey", pick.newestSourceKey);
    put(out, "planID", pick.planID);
    put(out, "rewordDropped", pick.rewordDropped);
    put(out, "keepCueKey", pick.keepCueKey);
    put(out, "moveID", pick.moveID);
    put(out, "question", pick.question);
    put(out, "deduplicationKey", pick.deduplicationKey);
    put(out, "planStale", pick.planStale);
    put(out, "retireCueKey", pick.retireCueKey);
    put(out, "candidateReadyUptime", pick.candidateReadyUptime);
    put(out, "inputEndUptime", pick.inputEndUptime);
    put(out, "inputFinalizedUptime", pick.inputFinalizedUptime);
    return out;
}

} // namespace norvail
