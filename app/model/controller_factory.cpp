/*
 * Builds each production controller from its optional environment and throws when that environment
 * was never set. Drafts and preparation reuse the analysis environment, so setting `analysis`
 * alone enables three of the controllers.
 */
#include "app/model/controller_factory.h"

#include "app/controllers/requests/draft_controller.h"
#include "app/controllers/requests/prepare_controller.h"

#include <fmt/format.h>
#include <stdexcept>

namespace norvail {

namespace {

// Unwraps an environment or throws std::logic_error naming the controller: an unset `analysis`
// makes makeDrafts throw "The draft controller has no environment."
template <typename Environment>
const Environment& required(const std::optional<Environment>& environment, const char* name)
{
    if (!environment)
        throw std::logic_error(fmt::format("The {} controller has no environment.", name));
    return *environment;
}

} // namespace

std::unique_ptr<AnalysisController> ProductionControllerFactory::makeAnalysis()
{
    return std::make_unique<CloudAnalysisController>(required(analysis, "analysis"));
}
std::unique_ptr<LiveCallController> ProductionControllerFactory::makeLiveCall()
{
    return std::make_unique<CaptureLiveCallController>(required(liveCall, "live call"));
}
std::unique_ptr<DiagnosticsController> ProductionControllerFactory::makeDiagnostics()
{
    return std::make_unique<CallDiagnosticsController>(required(diagnostics, "diagnostics"));
}
std::unique_ptr<EvaluationController> ProductionControllerFactory::makeEvaluation()
{
    return std::make_unique<ScenarioEvaluationController>(required(evaluation, "evaluation"));
}
// Reads the analysis environment, so its error names "draft" even though the unset field is
// `analysis`.
std::unique_ptr<DraftController> ProductionControllerFactory::makeDrafts()
{
    return std::make_unique<CloudDraftController>(required(analysis, "draft"));
}
std::unique_ptr<PrepareController> ProductionControllerFactory::makePrepare()
{
    return std::make_unique<CloudPrepareController>(required(analysis, "preparation"));
}

} // namespace norvail
