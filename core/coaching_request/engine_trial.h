#pragma once

#include "core/clock/clock.h"
#include "core/record/analysis_result.h"
#include "core/record/opportunity_state.h"
#include "core/record/quick_pick.h"

// The last step of every answer decoder: the result must be one the engine would apply to the
// state the request was built from, so the caller only ever sends accepted results. The trial
// runs on a copy of the state, which is then discarded.
namespace norvail {

// Throws the `EngineError` with which the engine refuses to apply `result` to `state`.
void dryRunAnalysis(
    const OpportunityState& state, const AnalysisResult& result, const WallClock& clock);

// Throws the `EngineError` with which the engine refuses to apply `pick` to `state`.
void dryRunQuickPick(const OpportunityState& state, const QuickPick& pick, const WallClock& clock);

} // namespace norvail
