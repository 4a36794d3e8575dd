/*
 * Builds a Claim from its parts, moving the strings and refs in.
 */
#include "core/record/claim.h"

#include "core/clock/clock.h"

#include <utility>

namespace norvail {

Claim makeClaim(std::int64_t revision, Checkpoint checkpoint, std::string text,
    std::vector<SourceRef> refs, Attribution attribution, bool sufficient, std::string id)
{
    Claim claim;
    // An empty id draws a fresh random UUID string; any other id is kept as given, so two claims
    // made with one id share it.
    claim.id = id.empty() ? randomUUIDString() : std::move(id);
    claim.revision = revision;
    claim.checkpoint = checkpoint;
    claim.text = std::move(text);
    claim.refs = std::move(refs);
    claim.attribution = attribution;
    claim.sufficient = sufficient;
    return claim;
}

} // namespace norvail
