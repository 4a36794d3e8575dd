/*
 * Codes CallNotes as JSON through the shared field tables. It also instantiates readFields and
 * writeFields for CallNotes in this file.
 */
#include "core/record/call_notes_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

CallNotes JSONCoder<CallNotes>::decode(const Json& value)
{
    return decodeFields<CallNotes>(value);
}

Json JSONCoder<CallNotes>::encode(const CallNotes& notes)
{
    return encodeFields(notes);
}

template CallNotes readFields<CallNotes>(JSONScanner&);
template void writeFields<CallNotes>(JSONWriter&, const CallNotes&);

} // namespace norvail
