/*
 * Codes validation records field by field. It also instantiates readFields and writeFields for
 * ValidationRecord so other translation units can link to them.
 */
#include "core/record/validation_record_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

ValidationRecord JSONCoder<ValidationRecord>::decode(const Json& value)
{
    return decodeFields<ValidationRecord>(value);
}

Json JSONCoder<ValidationRecord>::encode(const ValidationRecord& record)
{
    return encodeFields(record);
}

template ValidationRecord readFields<ValidationRecord>(JSONScanner&);
template void writeFields<ValidationRecord>(JSONWriter&, const ValidationRecord&);

} // namespace norvail
