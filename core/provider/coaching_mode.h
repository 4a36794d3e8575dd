#pragma once

#include "core/json/json_coding.h"

#include <array>
#include <string_view>
#include <utility>

namespace norvail {

// How cloud coaching is split between models: one model for every request, or a fast model that
// picks the next cue beside a thinker that plans. The raw value is the stored setting and the
// evaluation report's mode.
enum class CoachingMode { single, fastAndThinker };

constexpr std::array<std::pair<CoachingMode, std::string_view>, 2> rawValueTable(CoachingMode)
{
    return { { { CoachingMode::single, "single" },
        { CoachingMode::fastAndThinker, "fastAndThinker" } } };
}

// The mode whose raw value is `raw`; any other text gives the single one.
[[nodiscard]] constexpr CoachingMode coachingModeFromStored(std::string_view raw) noexcept
{
    return fromRawValue<CoachingMode>(raw).value_or(CoachingMode::single);
}

} // namespace norvail
