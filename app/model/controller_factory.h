#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/controllers.h"
#include "app/controllers/evaluation/evaluation_controller.h"
#include "app/controllers/live_call/diagnostics_controller.h"
#include "app/controllers/live_call/live_call_controller.h"

#include <memory>
#include <optional>

namespace norvail {

// Makes the controllers, in the order the model asks for them.
class ControllerFactory {
public:
    virtual ~ControllerFactory() = default;
    virtual std::unique_ptr<AnalysisController> makeAnalysis() = 0;
    virtual std::unique_ptr<LiveCallController> makeLiveCall() = 0;
    virtual std::unique_ptr<DiagnosticsController> makeDiagnostics() = 0;
    virtual std::unique_ptr<EvaluationController> makeEvaluation() = 0;
    virtual std::unique_ptr<DraftController> makeDrafts() = 0;
    virtual std::unique_ptr<PrepareController> makePrepare() = 0;
    virtual std::unique_ptr<WindowIconController> makeWindowIcon() = 0;
};

// The application's own controllers, each over its environment; every environment must be set
// before the model is made (a missing one is a programming error and throws `std::logic_error`).
// The window icon is drawn by the shell, which makes its controller.
class ProductionControllerFactory : public ControllerFactory {
public:
    // Cloud analysis, and the draft and preparation requests that go through it.
    std::optional<AnalysisEnvironment> analysis;
    std::optional<EvaluationEnvironment> evaluation;
    std::optional<LiveCallEnvironment> liveCall;
    std::optional<DiagnosticsEnvironment> diagnostics;

    std::unique_ptr<AnalysisController> makeAnalysis() override;
    std::unique_ptr<LiveCallController> makeLiveCall() override;
    std::unique_ptr<DiagnosticsController> makeDiagnostics() override;
    std::unique_ptr<EvaluationController> makeEvaluation() override;
    std::unique_ptr<DraftController> makeDrafts() override;
    std::unique_ptr<PrepareController> makePrepare() override;
};

} // namespace norvail
