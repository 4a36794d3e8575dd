#include "core/coaching_request/coaching_payload.h"

#include "core/record/enumerations.h"

namespace norvail {

Json CoachRequest::compactSource(const Source& source)
{
    Json out = {
        { "id", source.id },
        { "revision", source.revision },
        { "channel", std::string(rawValue(source.channel)) },
        { "text", source.text },
    };
    if (source.speaker)
        out["speaker"] = std::string(rawValue(*source.speaker));
    return out;
}

Json CoachRequest::refRows(const std::vector<SourceRef>& refs)
{
    Json rows = Json::array();
    for (const SourceRef& ref : refs)
        rows.push_back({ { "id", ref.id }, { "revision", ref.revision }, { "quote", ref.quote } });
    return rows;
}

} // namespace norvail
