/*
 * JSON coding for Cue. Both directions are handed to the shared field templates, and this file
 * instantiates the scanner and writer forms of those templates.
 */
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

template Cue readFields<Cue>(JSONScanner&);
template void writeFields<Cue>(JSONWriter&, const Cue&);

} // namespace norvail
