/*
 * Builds and reads the record's generic JSON tree from its field table; the direct reader and
 * writer fall back on this path.
 */
#include "core/record/opportunity_state_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

OpportunityState JSONCoder<OpportunityState>::decode(const Json& value)
{
    return decodeFields<OpportunityState>(value);
}

Json JSONCoder<OpportunityState>::encode(const OpportunityState& state)
{
    return encodeFields(state);
}

} // namespace norvail
