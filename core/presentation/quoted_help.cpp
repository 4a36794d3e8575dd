/*
 * Joins the non-empty quotes of source references into one hover-help string after a lead text.
 */
#include "core/presentation/quoted_help.h"

namespace norvail {

std::string quotedHelp(const std::vector<SourceRef>& refs, std::string_view lead)
{
    std::string help;
    for (const SourceRef& ref : refs) {
        if (ref.quote.empty())
            continue;
        // An empty `help` marks the first kept quote.
        help += help.empty() ? lead : std::string_view(" \u00B7 ");
        help += "\u201C";
        help += ref.quote;
        help += "\u201D";
    }
    return help;
}

} // namespace norvail
