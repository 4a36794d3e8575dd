#include "core/record/record_draft_json.h"

#include "core/record/source_json.h"

namespace norvail {

DraftPerson JSONCoder<DraftPerson>::decode(const Json& value)
{
    return DraftPerson { field<std::string>(value, "name"), field<std::string>(value, "role") };
}

Json JSONCoder<DraftPerson>::encode(const DraftPerson& person)
{
    Json out = Json::object();
    put(out, "name", person.name);
    put(out, "role", person.role);
    return out;
}

DraftNextStep JSONCoder<DraftNextStep>::decode(const Json& value)
{
    DraftNextStep step;
    step.purpose = field<std::string>(value, "purpose");
    step.owner = field<std::string>(value, "owner");
    step.agreement = field<Agreement>(value, "agreement");
    step.originalDate = field<std::string>(value, "originalDate");
    return step;
}

Json JSONCoder<DraftNextStep>::encode(const DraftNextStep& step)
{
    Json out = Json::object();
    put(out, "purpose", step.purpose);
    put(out, "owner", step.owner);
    put(out, "agreement", step.agreement);
    put(out, "originalDate", step.originalDate);
    return out;
}

DraftItem JSONCoder<DraftItem>::decode(const Json& value)
{
    DraftItem item;
    item.id = field<std::string>(value, "id");
    item.field = field<DraftField>(value, "field");
    item.text = field<std::string>(value, "text");
    item.refs = field<std::vector<SourceRef>>(value, "refs");
    item.person = optionalField<DraftPerson>(value, "person");
    item.nextStep = optionalField<DraftNextStep>(value, "nextStep");
    item.convertedFrom = optionalField<DraftField>(value, "convertedFrom");
    item.downgraded = optionalField<bool>(value, "downgraded");
    item.status = field<DraftItemStatus>(value, "status");
    return item;
}

Json JSONCoder<DraftItem>::encode(const DraftItem& item)
{
    Json out = Json::object();
    put(out, "id", item.id);
    put(out, "field", item.field);
    put(out, "text", item.text);
    put(out, "refs", item.refs);
    put(out, "person", item.person);
    put(out, "nextStep", item.nextStep);
    put(out, "convertedFrom", item.convertedFrom);
    put(out, "downgraded", item.downgraded);
    put(out, "status", item.status);
    return out;
}

RecordDraft JSONCoder<RecordDraft>::decode(const Json& value)
{
    RecordDraft draft;
    draft.id = field<std::string>(value, "id");
    draft.opportunityID = field<std::string>(value, "opportunityID");
    draft.sessionID = field<std::string>(value, "sessionID");
    draft.sourceKeys = field<std::vector<std::string>>(value, "sourceKeys");
    draft.createdAt = field<Date>(value, "createdAt");
    draft.items = field<std::vector<DraftItem>>(value, "items");
    draft.droppedCount = field<std::int64_t>(value, "droppedCount");
    return draft;
}

Json JSONCoder<RecordDraft>::encode(const RecordDraft& draft)
{
    Json out = Json::object();
    put(out, "id", draft.id);
    put(out, "opportunityID", draft.opportunityID);
    put(out, "sessionID", draft.sessionID);
    put(out, "sourceKeys", draft.sourceKeys);
    put(out, "createdAt", draft.createdAt);
    put(out, "items", draft.items);
    put(out, "droppedCount", draft.droppedCount);
    return out;
}

} // namespace norvail
