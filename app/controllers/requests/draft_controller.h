#pragma once

#include "app/controllers/analysis/analysis_controller.h"
#include "app/controllers/async/async.h"
#include "app/controllers/controllers.h"
#include "app/controllers/provider/request_lane.h"

#include <cstdint>
#include <optional>
#include <string>

namespace norvail {

class AppModelServices;

// Whether the model is free for a record draft, the idle flag `DraftController::offer` is read
// with: the opportunity finished opening, no live call is engaged, no cloud start, analysis or
// quick pick is under way, and no evaluation runs.
[[nodiscard]] bool draftIdle(const AppModelServices& model);

// Asks the consultant's provider to draft record entries from the transcript of a finished cloud
// call, checks the draft once more against the current sources and stores it through the engine.
// Nothing enters the confirmed record here. The request goes out through the analysis
// controller's transmission and is booked toward that call's spending.
//
// Main thread only. The request checks its ticket and the model after every suspension.
class CloudDraftController final : public DraftController,
                                   public AssignsChanged<CloudDraftController> {
    Q_OBJECT
public:
    explicit CloudDraftController(
        const AnalysisEnvironment& environment, QObject* parent = nullptr);
    ~CloudDraftController() override;

    [[nodiscard]] bool busy() const override { return m_lane.busy(); }
    [[nodiscard]] std::optional<std::string> status() const override { return m_lane.status(); }
    [[nodiscard]] bool failed() const override { return m_lane.failed(); }
    [[nodiscard]] std::optional<std::string> attemptedSessionID() const override
    {
        return m_attemptedSessionID;
    }
    [[nodiscard]] std::optional<DraftScope> lastScope() const override { return m_lastScope; }
    [[nodiscard]] std::optional<std::int64_t> readyLeftOut() const override
    {
        return m_lane.busy() || m_lane.failed() ? std::nullopt : m_readyLeftOut;
    }
    void cancel() override;
    [[nodiscard]] DraftOffer offer(const OpportunityState& state, bool idle) const override;
    [[nodiscard]] DraftScope manualScope(const AppModelServices& model,
        const AnalysisController& ai, const std::string& sessionID) const override;
    [[nodiscard]] std::optional<DraftScope> scope(AppModelServices& model, AnalysisController& ai,
        std::optional<std::string> sessionID) const override;
    void start(DraftScope scope, AppModelServices& model, AnalysisController& ai) override;
    void retry(AppModelServices& model, AnalysisController& ai) override;

private:
    struct Request;

    QCoro::Task<> run(ModelHandle model, AnalysisController& ai, Request request);

    AnalysisEnvironment m_env;
    RequestLane m_lane;
    std::optional<std::string> m_attemptedSessionID;
    std::optional<DraftScope> m_lastScope;
    std::optional<std::int64_t> m_readyLeftOut;
};

} // namespace norvail
