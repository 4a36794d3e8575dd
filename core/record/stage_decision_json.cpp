/*
 * Codes stage decisions field by field. It also instantiates the scanner-based readFields and the
 * writer-based writeFields for StageDecision so other files can link to them.
 */
#include "core/record/stage_decision_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

StageDecision JSONCoder<StageDecision>::decode(const Json& value)
{
    return decodeFields<StageDecision>(value);
}

Json JSONCoder<StageDecision>::encode(const StageDecision& decision)
{
    return encodeFields(decision);
}

template StageDecision readFields<StageDecision>(JSONScanner&);
template void writeFields<StageDecision>(JSONWriter&, const StageDecision&);

} // namespace norvail
