/*
 * Maps coaching modes to stored strings and back; any stored value other than "fastAndThinker"
 * reads as single.
 */
#include "app/controllers/controllers.h"

namespace norvail {

std::string_view rawValue(CoachingMode mode) noexcept
{
    return mode == CoachingMode::fastAndThinker ? "fastAndThinker" : "single";
}

CoachingMode coachingModeFromStored(std::string_view raw) noexcept
{
    return raw == "fastAndThinker" ? CoachingMode::fastAndThinker : CoachingMode::single;
}

} // namespace norvail
