/*
 * Codes a CallSession as JSON through the shared field tables. It also instantiates here the
 * scanner reader and writer that read and write sessions straight from text.
 */
#include "core/record/call_session_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

CallSession JSONCoder<CallSession>::decode(const Json& value)
{
    return decodeFields<CallSession>(value);
}

Json JSONCoder<CallSession>::encode(const CallSession& session)
{
    return encodeFields(session);
}

template CallSession readFields<CallSession>(JSONScanner&);
template void writeFields<CallSession>(JSONWriter&, const CallSession&);

} // namespace norvail
