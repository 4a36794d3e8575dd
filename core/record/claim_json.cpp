/*
 * Codes claims, proposals and review groups as JSON, each coder handing its type to decodeFields
 * or encodeFields. Unlike the plan, notes and session files, this file instantiates no scanner
 * reader or writer.
 */
#include "core/record/claim_json.h"

#include "core/record/record_fields_detail.h"

namespace norvail {

Claim JSONCoder<Claim>::decode(const Json& value)
{
    return decodeFields<Claim>(value);
}

Json JSONCoder<Claim>::encode(const Claim& claim)
{
    return encodeFields(claim);
}

Proposal JSONCoder<Proposal>::decode(const Json& value)
{
    return decodeFields<Proposal>(value);
}

Json JSONCoder<Proposal>::encode(const Proposal& proposal)
{
    return encodeFields(proposal);
}

ReviewGroup JSONCoder<ReviewGroup>::decode(const Json& value)
{
    return decodeFields<ReviewGroup>(value);
}

Json JSONCoder<ReviewGroup>::encode(const ReviewGroup& group)
{
    return encodeFields(group);
}

} // namespace norvail
