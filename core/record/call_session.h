#pragma once

#include "core/clock/clock.h"
#include "core/record/timing_sample.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// One call of an opportunity. `endedAt` is absent while the call runs; `cutoffUptime` is the
// capture-clock time at which acquisition was cut off when it ended.
struct CallSession {
    std::string id;
    Date startedAt = 0;
    std::optional<Date> endedAt;
    std::string sourceDescription;
    bool cloudEnabled = false;
    bool noticeConfirmed = false;
    std::int64_t gapCount = 0;
    std::optional<double> cutoffUptime;
    std::optional<std::vector<TimingSample>> timing;
    // True when the microphone carries the consultant and the meeting audio the lead side.
    std::optional<bool> speakersDeclared;

    // A session starting now: no end, no gaps, the optional fields absent. The description (an
    // application's name as the sound server gave it) is stored as text entering the system.
    [[nodiscard]] static CallSession make(std::string id, std::string sourceDescription,
        bool cloudEnabled, bool noticeConfirmed, const WallClock& clock);

    friend bool operator==(const CallSession&, const CallSession&) = default;
};

} // namespace norvail
