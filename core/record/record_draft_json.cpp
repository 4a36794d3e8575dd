/*
 * Generic coders for the draft and its three nested types, each forwarding to its field table. The
 * table therefore fixes the keys for both decoding and encoding.
 */
#include "core/record/record_draft_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

DraftPerson JSONCoder<DraftPerson>::decode(const Json& value)
{
    return decodeFields<DraftPerson>(value);
}

Json JSONCoder<DraftPerson>::encode(const DraftPerson& person)
{
    return encodeFields(person);
}

DraftNextStep JSONCoder<DraftNextStep>::decode(const Json& value)
{
    return decodeFields<DraftNextStep>(value);
}

Json JSONCoder<DraftNextStep>::encode(const DraftNextStep& step)
{
    return encodeFields(step);
}

DraftItem JSONCoder<DraftItem>::decode(const Json& value)
{
    return decodeFields<DraftItem>(value);
}

Json JSONCoder<DraftItem>::encode(const DraftItem& item)
{
    return encodeFields(item);
}

RecordDraft JSONCoder<RecordDraft>::decode(const Json& value)
{
    return decodeFields<RecordDraft>(value);
}

Json JSONCoder<RecordDraft>::encode(const RecordDraft& draft)
{
    return encodeFields(draft);
}

// The draft's direct reader and writer are compiled once here. This satisfies the extern
// declarations that the record's own reader and writer link against.
template RecordDraft readFields<RecordDraft>(JSONScanner&);
template void writeFields<RecordDraft>(JSONWriter&, const RecordDraft&);

} // namespace norvail
