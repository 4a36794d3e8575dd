/*
 * Maps each request kind to its time-out in seconds and its output token limit through exhaustive
 * switches.
 */
#include "core/provider/reasoning_profile.h"

#include <utility>

namespace norvail {

double requestTimeout(ReasoningProfile profile) noexcept
{
    switch (profile) {
    case ReasoningProfile::full:
    case ReasoningProfile::live:
    case ReasoningProfile::deep:
    case ReasoningProfile::plan:
    case ReasoningProfile::pick:
        return 15;
    case ReasoningProfile::draft:
        return 60;
    case ReasoningProfile::prepare:
        return 30;
    }
    // Every enumerator returns above and std::unreachable marks any other value as impossible, so
    // a new kind needs its own case in both switches.
    std::unreachable();
}

std::int64_t outputLimit(ReasoningProfile profile) noexcept
{
    switch (profile) {
    case ReasoningProfile::full:
    case ReasoningProfile::live:
    case ReasoningProfile::deep:
    case ReasoningProfile::plan:
        return 4'096;
    case ReasoningProfile::pick:
        return 512;
    case ReasoningProfile::draft:
        return 8'192;
    case ReasoningProfile::prepare:
        return 3'072;
    }
    std::unreachable();
}

} // namespace norvail
