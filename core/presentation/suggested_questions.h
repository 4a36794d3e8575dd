#pragma once

#include "core/record/call_plan.h"
#include "core/record/enumerations.h"
#include "core/record/source.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules of the "Questions to open with" card that do not depend on widgets.
namespace norvail {

// What the suggest button looks at, read from the model and its controllers.
struct SuggestConditions {
    bool ready = false;
    bool isDemo = false;
    bool callEngaged = false;
    bool cloudBusy = false;
    bool evaluationRunning = false;
    bool hasPreparationSources = false;
    ProcessingPhase phase = ProcessingPhase::stopped;
};

// An open, ready, real opportunity with a preparation source, no call, no cloud work or
// evaluation running, and a phase that is neither an off-record pause nor finalizing.
[[nodiscard]] bool canSuggest(const SuggestConditions& conditions) noexcept;

// "Suggest again" once there is something to redo (a current brief, a stale one, or a failed
// attempt here); "Suggest questions" otherwise.
[[nodiscard]] std::string_view suggestButtonLabel(
    bool hasCurrentBrief, bool stale, bool failedHere) noexcept;

// "From your brief: “A” · “B”" over the non-empty quotes of `refs`, in order; nothing when
// every quote is empty.
[[nodiscard]] std::optional<std::string> citationHelp(const std::vector<SourceRef>& refs);

// "Strong fit", "Partial fit", "Weak fit" or "Fit unknown".
[[nodiscard]] std::string_view fitPillText(FitVerdict verdict) noexcept;

} // namespace norvail
