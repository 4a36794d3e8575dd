#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/provider/provider_transport.h"
#include "core/grounding/analysis_window.h"
#include "core/provider/reasoning_input.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The values the analysis controller's request flows carry; private to the controller.
namespace norvail {

// What a request was started with; the flow never reads these from the controller again.
struct CloudAnalysisController::RequestSnapshot : ProviderCall {
    std::uint64_t ticket;
    CancelToken cancel;
    std::shared_ptr<const OpportunityState> state;
    AnalysisWindow window;
    ReasoningInput input;
};

struct CloudAnalysisController::RunSnapshot : RequestSnapshot {
    ReasoningProfile profile;
    bool recap;
};

struct CloudAnalysisController::PickSnapshot : RequestSnapshot {
    bool afterPlan;
};

} // namespace norvail
