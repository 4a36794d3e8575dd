#pragma once

#include "core/record/analysis_result.h"
#include "core/record/call_plan.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/review/current_record.h"
#include "core/review/latest_sources.h"

#include <set>
#include <string>
#include <vector>

// Before an analysis is applied, everything in it that cites a source now flagged as echo is
// taken out; a call plan left with nothing the coach could ask is kept for the notes only.
namespace norvail {

// Ids of the latest sources flagged probable echo.
[[nodiscard]] std::set<std::string> echoSourceIDs(const LatestSourceIndex& latest);
[[nodiscard]] std::set<std::string> echoSourceIDs(const OpportunityState& state);

// Some citation names an echo source id, whatever its revision; false for an empty list.
[[nodiscard]] bool citesEcho(
    const std::vector<SourceRef>& refs, const std::set<std::string>& echoIDs);

// The plan without echo-citing moves and facts; an echo-citing problem emptied, interest made
// unclear and fit made unknown; everything else as it was.
[[nodiscard]] CallPlan cleanedOfEcho(const CallPlan& plan, const std::set<std::string>& echoIDs);

// The result with echo-citing proposals, recommendations, question and answered report removed
// and both plans cleaned; a plan left without a usable move is withheld into `notesPlan`.
// Returned unchanged when no latest source is flagged echo.
[[nodiscard]] AnalysisResult droppingEchoCitations(
    const CurrentRecord& record, const AnalysisResult& result);
[[nodiscard]] AnalysisResult droppingEchoCitations(
    const OpportunityState& state, const AnalysisResult& result);

} // namespace norvail
