#pragma once

#include "core/domain/analysis_result.h"
#include "core/domain/opportunity_state.h"
#include "core/domain/quick_pick.h"

// The last step of every answer decoder: the result must be one the engine would apply to the
// state the request was built from, so the caller only ever sends accepted results.
namespace norvail {

// Throws the `EngineError` with which applying `result` to `state` would be refused.
void dryRunAnalysis(const OpportunityState& state, const AnalysisResult& result);

// Throws the `EngineError` with which applying `pick` to `state` would be refused.
void dryRunQuickPick(const OpportunityState& state, const QuickPick& pick);

} // namespace norvail
