#include "core/record/call_notes_json.h"

#include "core/record/call_plan_json.h"
#include "core/record/source_json.h"

namespace norvail {

CallNotes JSONCoder<CallNotes>::decode(const Json& value)
{
    CallNotes notes;
    notes.sessionID = field<std::string>(value, "sessionID");
    notes.updatedAt = field<Date>(value, "updatedAt");
    notes.leadProfile = field<std::vector<CallPlan::Fact>>(value, "leadProfile");
    notes.problem = field<CallPlan::Problem>(value, "problem");
    notes.interest = optionalField<CallPlan::Interest>(value, "interest");
    notes.fit = optionalField<CallPlan::Fit>(value, "fit");
    notes.gaps = field<std::vector<std::string>>(value, "gaps");
    notes.reviewedRefs = optionalField<std::set<SourceRef>>(value, "reviewedRefs");
    return notes;
}

Json JSONCoder<CallNotes>::encode(const CallNotes& notes)
{
    Json out = Json::object();
    put(out, "sessionID", notes.sessionID);
    put(out, "updatedAt", notes.updatedAt);
    put(out, "leadProfile", notes.leadProfile);
    put(out, "problem", notes.problem);
    put(out, "interest", notes.interest);
    put(out, "fit", notes.fit);
    put(out, "gaps", notes.gaps);
    put(out, "reviewedRefs", notes.reviewedRefs);
    return out;
}

} // namespace norvail
