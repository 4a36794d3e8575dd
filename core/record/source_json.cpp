/*
 * Gives JSON coding for stages, sources and source citations. Stage goes through its integer raw
 * value, and the two structs go through the generic decodeFields and encodeFields helpers.
 */
#include "core/record/source_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

Stage JSONCoder<Stage>::decode(const Json& value)
{
    // An integer that matches no stage throws JSONError instead of being cast into an out-of-range
    // enum value.
    if (auto stage = stageFromRawValue(JSONCoder<int>::decode(value)))
        return *stage;
    throw JSONError("value outside its table");
}

Source JSONCoder<Source>::decode(const Json& value)
{
    return decodeFields<Source>(value);
}

Json JSONCoder<Source>::encode(const Source& source)
{
    return encodeFields(source);
}

SourceRef JSONCoder<SourceRef>::decode(const Json& value)
{
    return decodeFields<SourceRef>(value);
}

Json JSONCoder<SourceRef>::encode(const SourceRef& ref)
{
    return encodeFields(ref);
}

} // namespace norvail
