#include "core/storage/opportunity_payload.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/record/opportunity_state_json.h"

namespace norvail::OpportunityPayload {

std::string encode(const OpportunityState& state)
{
    return encodeJSONText(state);
}

OpportunityState decode(std::string_view payload)
{
    return decodeJSONText<OpportunityState>(payload);
}

OpportunityState decodeForLoading(std::string_view payload)
{
    OpportunityState state = decode(payload);
    if (state.schemaVersion != supportedSchemaVersion)
        throw EngineError(EngineError::Kind::unsupportedSchema);
    return state;
}

} // namespace norvail::OpportunityPayload
