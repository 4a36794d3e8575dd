#pragma once

#include "core/clock/clock.h"
#include "core/record/call_plan.h"
#include "core/record/source.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvail {

// The coach's running notes about the lead for one call; every item is backed by quotes of the
// call and is shown only while those quotes hold.
struct CallNotes {
    std::string sessionID;
    Date updatedAt = 0;
    std::vector<CallPlan::Fact> leadProfile;
    CallPlan::Problem problem;
    std::optional<CallPlan::Interest> interest;
    std::optional<CallPlan::Fit> fit;
    // Questions still open with the lead; they carry no citations.
    std::vector<std::string> gaps;
    // Quotes reviewed elsewhere; an item citing one is no longer shown.
    std::optional<std::set<SourceRef>> reviewedRefs;

    friend bool operator==(const CallNotes&, const CallNotes&) = default;
};

} // namespace norvail
