/*
 * Maps each workspace page to the symbol its sidebar entry shows.
 */
#include "app/design/workspace_page.h"

#include <utility>

namespace norvail {

Symbol symbol(WorkspacePage page) noexcept
{
    switch (page) {
    case WorkspacePage::prepare:
        return Symbol::docText;
    case WorkspacePage::live:
        return Symbol::waveform;
    case WorkspacePage::afterCall:
        return Symbol::checkmarkSeal;
    case WorkspacePage::settings:
        return Symbol::sliderHorizontal3;
    case WorkspacePage::transcript:
        return Symbol::textBubble;
    case WorkspacePage::record:
        return Symbol::person2;
    case WorkspacePage::stage:
        return Symbol::flag;
    }
    // Reached only for a value outside the enumerators, which is undefined behaviour, so every new
    // page needs its own case above.
    std::unreachable();
}

} // namespace norvail
