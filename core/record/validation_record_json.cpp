#include "core/record/validation_record_json.h"

namespace norvail {

ValidationRecord JSONCoder<ValidationRecord>::decode(const Json& value)
{
    ValidationRecord record;
    record.scope = field<std::string>(value, "scope");
    record.permittedInputs = field<std::string>(value, "permittedInputs");
    record.owner = field<std::string>(value, "owner");
    record.reviewer = field<std::string>(value, "reviewer");
    record.successCriteria = field<std::string>(value, "successCriteria");
    record.agreedActivity = field<std::string>(value, "agreedActivity");
    record.findings = field<std::string>(value, "findings");
    record.limitations = field<std::string>(value, "limitations");
    record.deliveryScope = field<std::string>(value, "deliveryScope");
    record.commercialBasis = field<std::string>(value, "commercialBasis");
    record.responsibilities = field<std::string>(value, "responsibilities");
    record.approvalPath = field<std::string>(value, "approvalPath");
    record.sourceRefs = optionalField<std::vector<SourceRef>>(value, "sourceRefs");
    record.reviewedAt = optionalField<double>(value, "reviewedAt");
    record.fieldRefs
        = optionalField<std::map<std::string, std::vector<SourceRef>>>(value, "fieldRefs");
    return record;
}

Json JSONCoder<ValidationRecord>::encode(const ValidationRecord& record)
{
    Json out = Json::object();
    put(out, "scope", record.scope);
    put(out, "permittedInputs", record.permittedInputs);
    put(out, "owner", record.owner);
    put(out, "reviewer", record.reviewer);
    put(out, "successCriteria", record.successCriteria);
    put(out, "agreedActivity", record.agreedActivity);
    put(out, "findings", record.findings);
    put(out, "limitations", record.limitations);
    put(out, "deliveryScope", record.deliveryScope);
    put(out, "commercialBasis", record.commercialBasis);
    put(out, "responsibilities", record.responsibilities);
    put(out, "approvalPath", record.approvalPath);
    put(out, "sourceRefs", record.sourceRefs);
    put(out, "reviewedAt", record.reviewedAt);
    put(out, "fieldRefs", record.fieldRefs);
    return out;
}

} // namespace norvail
