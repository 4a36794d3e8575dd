#include "core/record/discovery_record_json.h"

#include "core/record/source_json.h"

namespace norvail {

Stakeholder JSONCoder<Stakeholder>::decode(const Json& value)
{
    Stakeholder stakeholder;
    stakeholder.id = field<std::string>(value, "id");
    stakeholder.name = field<std::string>(value, "name");
    stakeholder.role = field<std::string>(value, "role");
    stakeholder.access = field<std::string>(value, "access");
    return stakeholder;
}

Json JSONCoder<Stakeholder>::encode(const Stakeholder& stakeholder)
{
    Json out = Json::object();
    put(out, "id", stakeholder.id);
    put(out, "name", stakeholder.name);
    put(out, "role", stakeholder.role);
    put(out, "access", stakeholder.access);
    return out;
}

NextStep JSONCoder<NextStep>::decode(const Json& value)
{
    NextStep step;
    step.id = field<std::string>(value, "id");
    step.purpose = field<std::string>(value, "purpose");
    step.owner = field<std::string>(value, "owner");
    step.agreement = field<Agreement>(value, "agreement");
    step.originalDate = field<std::string>(value, "originalDate");
    step.prerequisites = field<std::string>(value, "prerequisites");
    return step;
}

Json JSONCoder<NextStep>::encode(const NextStep& step)
{
    Json out = Json::object();
    put(out, "id", step.id);
    put(out, "purpose", step.purpose);
    put(out, "owner", step.owner);
    put(out, "agreement", step.agreement);
    put(out, "originalDate", step.originalDate);
    put(out, "prerequisites", step.prerequisites);
    return out;
}

OpenQuestion JSONCoder<OpenQuestion>::decode(const Json& value)
{
    return OpenQuestion { field<std::string>(value, "id"), field<std::string>(value, "text") };
}

Json JSONCoder<OpenQuestion>::encode(const OpenQuestion& question)
{
    Json out = Json::object();
    put(out, "id", question.id);
    put(out, "text", question.text);
    return out;
}

DiscoveryRecord JSONCoder<DiscoveryRecord>::decode(const Json& value)
{
    DiscoveryRecord record;
    record.people = field<std::vector<Stakeholder>>(value, "people");
    record.nextSteps = field<std::vector<NextStep>>(value, "nextSteps");
    for (const auto& [key, text] : DiscoveryRecord::textFields())
        record.*text = field<std::string>(value, key);
    record.sourceRefs = optionalField<std::vector<SourceRef>>(value, "sourceRefs");
    record.disposition = optionalField<std::string>(value, "disposition");
    record.reviewedAt = optionalField<Date>(value, "reviewedAt");
    record.fieldRefs
        = optionalField<std::map<std::string, std::vector<SourceRef>>>(value, "fieldRefs");
    record.openQuestions = optionalField<std::vector<OpenQuestion>>(value, "openQuestions");
    return record;
}

Json JSONCoder<DiscoveryRecord>::encode(const DiscoveryRecord& record)
{
    Json out = Json::object();
    put(out, "people", record.people);
    put(out, "nextSteps", record.nextSteps);
    for (const auto& [key, text] : DiscoveryRecord::textFields())
        put(out, key, record.*text);
    put(out, "sourceRefs", record.sourceRefs);
    put(out, "disposition", record.disposition);
    put(out, "reviewedAt", record.reviewedAt);
    put(out, "fieldRefs", record.fieldRefs);
    put(out, "openQuestions", record.openQuestions);
    return out;
}

} // namespace norvail
