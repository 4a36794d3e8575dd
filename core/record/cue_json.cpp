#include "core/record/cue_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

Cue JSONCoder<Cue>::decode(const Json& value)
{
    return decodeFields<Cue>(value);
}

Json JSONCoder<Cue>::encode(const Cue& cue)
{
    return encodeFields(cue);
}

} // namespace norvail
