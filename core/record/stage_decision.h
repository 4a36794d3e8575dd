#pragma once

#include "core/clock/clock.h"
#include "core/record/enumerations.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norvail {

inline constexpr std::string_view defaultRubricID = "opportunity-coach-qualification";
inline constexpr std::int64_t defaultRubricVersion = 2;

// One explicit stage change by the consultant: the claims that were current, the rubric it was
// judged by, the reason and the date. The rubric defaults apply to construction only; a stored
// decision must carry both keys.
struct StageDecision {
    Stage stage = Stage::lead;
    std::vector<std::string> claimIDs;
    std::string rubricID = std::string(defaultRubricID);
    std::int64_t rubricVersion = defaultRubricVersion;
    std::string reason;
    Date date = 0;

    friend bool operator==(const StageDecision&, const StageDecision&) = default;
};

} // namespace norvail
