/*
 * Converts a cue answer to and from a JSON object with the keys cueID and refs; the refs go
 * through the source coder.
 */
#include "core/record/analysis_result_json.h"

#include "core/record/source_json.h"

namespace norvail {

AnalysisResult::Answer JSONCoder<AnalysisResult::Answer>::decode(const Json& value)
{
    return AnalysisResult::Answer { field<std::string>(value, "cueID"),
        field<std::vector<SourceRef>>(value, "refs") };
}

Json JSONCoder<AnalysisResult::Answer>::encode(const AnalysisResult::Answer& answer)
{
    Json out = Json::object();
    put(out, "cueID", answer.cueID);
    put(out, "refs", answer.refs);
    return out;
}

} // namespace norvail
