#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/controllers/provider/request_lane.h"

#include <cstdint>
#include <optional>
#include <string>

namespace norvail {

// Asks the consultant's provider for questions to open the next call with, built only from the
// opportunity's lead brief and typed notes, its name and the expertise profile, and stores the
// answer through the engine. A note session still open is ended first. The request goes out
// through the analysis controller's transmission, so it is booked under the same spending limits.
//
// Main thread only. The request checks its ticket and the model after every suspension.
class CloudPrepareController final : public PrepareController,
                                     public AssignsChanged<CloudPrepareController> {
    Q_OBJECT
public:
    explicit CloudPrepareController(
        const AnalysisEnvironment& environment, QObject* parent = nullptr);
    ~CloudPrepareController() override;

    [[nodiscard]] bool busy() const override { return m_lane.busy(); }
    [[nodiscard]] std::optional<std::string> status() const override { return m_lane.status(); }
    [[nodiscard]] bool failed() const override { return m_lane.failed(); }
    [[nodiscard]] bool stale() const override { return m_stale; }
    [[nodiscard]] std::optional<std::string> attemptedOpportunityID() const override
    {
        return m_attemptedOpportunityID;
    }
    void cancel() override;
    QCoro::Task<> start(AppModelServices& model) override;

private:
    struct Request;

    QCoro::Task<> run(ModelHandle model, AnalysisController& ai, Request request);

    AnalysisEnvironment m_env;
    RequestLane m_lane;
    bool m_stale = false;
    std::optional<std::string> m_attemptedOpportunityID;
};

} // namespace norvail
