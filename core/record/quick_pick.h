#pragma once

#include "core/record/insights.h"

#include <optional>
#include <string>

namespace norvail {

// The fast lane's choice for the moment the lead pauses: a move of the current call plan
// (possibly reworded), or keeping or clearing the question on screen. Bound to a generation,
// a call plan and the newest speech key; the three capture-clock times are stamped by the
// caller after decoding.
struct QuickPick {
    std::string generation;
    std::string newestSourceKey;
    std::optional<std::string> planID;
    // Set to true when the model's rewording was refused; never false when set by decoding.
    std::optional<bool> rewordDropped;
    std::optional<std::string> keepCueKey;
    std::optional<std::string> moveID;
    std::optional<ModelQuestion> question;
    // The chosen move's own key, also when the question was reworded.
    std::optional<std::string> deduplicationKey;
    bool planStale = false;
    std::optional<std::string> retireCueKey;
    std::optional<double> candidateReadyUptime;
    std::optional<double> inputEndUptime;
    std::optional<double> inputFinalizedUptime;

    friend bool operator==(const QuickPick&, const QuickPick&) = default;
};

} // namespace norvail
