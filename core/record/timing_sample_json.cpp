#include "core/record/timing_sample_json.h"

namespace norvail {

TimingSample JSONCoder<TimingSample>::decode(const Json& value)
{
    return TimingSample { field<std::string>(value, "metric"), field<double>(value, "seconds") };
}

Json JSONCoder<TimingSample>::encode(const TimingSample& sample)
{
    Json out = Json::object();
    put(out, "metric", sample.metric);
    put(out, "seconds", sample.seconds);
    return out;
}

} // namespace norvail
