/*
 * JSON coding for model questions, recommendations and insight bundles. Each decode and encode
 * passes straight to the shared decodeFields and encodeFields templates from
 * record_fields_detail.h.
 */
#include "core/record/insights_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

ModelQuestion JSONCoder<ModelQuestion>::decode(const Json& value)
{
    return decodeFields<ModelQuestion>(value);
}

Json JSONCoder<ModelQuestion>::encode(const ModelQuestion& question)
{
    return encodeFields(question);
}

Recommendation JSONCoder<Recommendation>::decode(const Json& value)
{
    return decodeFields<Recommendation>(value);
}

Json JSONCoder<Recommendation>::encode(const Recommendation& recommendation)
{
    return encodeFields(recommendation);
}

InsightBundle JSONCoder<InsightBundle>::decode(const Json& value)
{
    return decodeFields<InsightBundle>(value);
}

Json JSONCoder<InsightBundle>::encode(const InsightBundle& bundle)
{
    return encodeFields(bundle);
}

// Only the bundle's scanner and writer forms are explicitly instantiated in this file. The
// question and recommendation types get none here.
template InsightBundle readFields<InsightBundle>(JSONScanner&);
template void writeFields<InsightBundle>(JSONWriter&, const InsightBundle&);

} // namespace norvail
