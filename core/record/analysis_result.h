#pragma once

#include "core/record/call_plan.h"
#include "core/record/claim.h"
#include "core/record/insights.h"
#include "core/record/source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

// One decoded live coaching answer with the identity of the snapshot its request was built
// from. It is never stored: the engine applies it whole or refuses it. `plan` and `notesPlan`
// are never both present; `planWithheld` is true exactly when `notesPlan` is.
struct AnalysisResult {
    // The shown cue the model judged answered, with the quotes that answer it.
    struct Answer {
        std::string cueID;
        std::vector<SourceRef> refs;

        friend bool operator==(const Answer&, const Answer&) = default;
    };

    std::vector<Proposal> proposals;
    InsightBundle insights;
    // Piece keys of the window the request carried.
    std::vector<std::string> keys;
    std::string generation;
    std::int64_t acceptedRevision = 0;
    std::int64_t workingRevision = 0;
    std::optional<Answer> answered;
    std::optional<std::string> retireCueKey;
    std::optional<std::string> keepCueKey;
    std::optional<CallPlan> plan;
    bool planWithheld = false;
    std::optional<CallPlan> notesPlan;

    friend bool operator==(const AnalysisResult&, const AnalysisResult&) = default;
};

} // namespace norvail
