/*
 * Formats a brief preview's source id.
 */
#include "core/record/brief_preview.h"

#include <fmt/format.h>

namespace norvail {

std::string BriefPreview::sourceID() const
{
    // Example: id a1 at revision 2 gives brief-a1-2.
    return fmt::format("brief-{}-{}", id, revision);
}

} // namespace norvail
