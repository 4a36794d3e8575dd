/*
 * Encodes and decodes timing samples, a metric name with its seconds, through the generic
 * field-by-field helpers.
 */
#include "core/record/timing_sample_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

TimingSample JSONCoder<TimingSample>::decode(const Json& value)
{
    return decodeFields<TimingSample>(value);
}

Json JSONCoder<TimingSample>::encode(const TimingSample& sample)
{
    return encodeFields(sample);
}

} // namespace norvail
