/*
 * JSON coding for the discovery record and its stakeholder, next-step and open-question entries.
 * Each decode and encode passes straight to the shared decodeFields and encodeFields templates.
 */
#include "core/record/discovery_record_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

Stakeholder JSONCoder<Stakeholder>::decode(const Json& value)
{
    return decodeFields<Stakeholder>(value);
}

Json JSONCoder<Stakeholder>::encode(const Stakeholder& stakeholder)
{
    return encodeFields(stakeholder);
}

NextStep JSONCoder<NextStep>::decode(const Json& value)
{
    return decodeFields<NextStep>(value);
}

Json JSONCoder<NextStep>::encode(const NextStep& step)
{
    return encodeFields(step);
}

OpenQuestion JSONCoder<OpenQuestion>::decode(const Json& value)
{
    return decodeFields<OpenQuestion>(value);
}

Json JSONCoder<OpenQuestion>::encode(const OpenQuestion& question)
{
    return encodeFields(question);
}

DiscoveryRecord JSONCoder<DiscoveryRecord>::decode(const Json& value)
{
    return decodeFields<DiscoveryRecord>(value);
}

Json JSONCoder<DiscoveryRecord>::encode(const DiscoveryRecord& record)
{
    return encodeFields(record);
}

// Explicit instantiations that emit the record's scanner and writer forms in this file. No scanner
// or writer forms for the entry types are instantiated here.
template DiscoveryRecord readFields<DiscoveryRecord>(JSONScanner&);
template void writeFields<DiscoveryRecord>(JSONWriter&, const DiscoveryRecord&);

} // namespace norvail
