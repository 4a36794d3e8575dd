/*
 * Generic coders for the brief and its two parts, each forwarding to its field table. The file
 * also compiles the brief's direct reader and writer once.
 */
#include "core/record/prepare_brief_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

OpeningQuestion JSONCoder<OpeningQuestion>::decode(const Json& value)
{
    return decodeFields<OpeningQuestion>(value);
}

Json JSONCoder<OpeningQuestion>::encode(const OpeningQuestion& question)
{
    return encodeFields(question);
}

LikelyFit JSONCoder<LikelyFit>::decode(const Json& value)
{
    return decodeFields<LikelyFit>(value);
}

Json JSONCoder<LikelyFit>::encode(const LikelyFit& fit)
{
    return encodeFields(fit);
}

PrepareBrief JSONCoder<PrepareBrief>::decode(const Json& value)
{
    return decodeFields<PrepareBrief>(value);
}

Json JSONCoder<PrepareBrief>::encode(const PrepareBrief& brief)
{
    return encodeFields(brief);
}

// These explicit instantiations are the single definitions behind the extern declarations in
// record_fields_detail.h. Without them, the record's reader and writer would find no compiled
// instance to link.
template PrepareBrief readFields<PrepareBrief>(JSONScanner&);
template void writeFields<PrepareBrief>(JSONWriter&, const PrepareBrief&);

} // namespace norvail
