/*
 * Generic coding of QuickPick through its field table, plus the one compiled instance of its
 * direct reader and writer.
 */
#include "core/record/quick_pick_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

QuickPick JSONCoder<QuickPick>::decode(const Json& value)
{
    return decodeFields<QuickPick>(value);
}

Json JSONCoder<QuickPick>::encode(const QuickPick& pick)
{
    return encodeFields(pick);
}

template QuickPick readFields<QuickPick>(JSONScanner&);
template void writeFields<QuickPick>(JSONWriter&, const QuickPick&);

} // namespace norvail
