#pragma once

#include "app/controllers/controllers.h"
#include "core/engine/command.h"
#include "core/provider/ai_provider.h"
#include "core/record/enumerations.h"
#include "core/record/opportunity_state.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <utility>

namespace norvail {

enum class WorkspacePage; // app/values/workspace_page.h
class ConsentStore;

// How a cue refresh was asked for: `automatic` after new text or a change of state, `asked` when
// the consultant asked for a cue (a pinned cue, speech in progress and quiet coaching then do not
// hold it back, and the question already on screen may be offered again).
enum class CueRequest { automatic, asked };

// How a command sent to the open opportunity ended: applied (saved and published) or not, and,
// when it was not because saving it failed, why, as a sentence ("The disk is full, …").
struct SendResult {
    bool applied = false;
    std::optional<std::string> unsaved;
};

// What the controllers see of the application model. The model implements it; controllers keep
// no reference beyond the operation they were given it for.
class AppModelServices {
public:
    virtual ~AppModelServices() = default;

    // The open opportunity's published state.
    [[nodiscard]] virtual std::shared_ptr<const OpportunityState> state() const = 0;
    [[nodiscard]] virtual bool ready() const = 0;
    // Submits one command to the open opportunity; true only when it was applied, saved and
    // published.
    virtual QCoro::Task<bool> send(Command command) = 0;
    // As `send`, telling a save that failed apart from the other reasons a command was not
    // applied. Services that never save report no failed save.
    virtual QCoro::Task<SendResult> submit(Command command)
    {
        const bool applied = co_await send(std::move(command));
        co_return SendResult { applied, std::nullopt };
    }
    virtual QCoro::Task<> refreshCue(std::optional<Checkpoint> focus, CueRequest request) = 0;

    [[nodiscard]] virtual AIProvider provider() const = 0;
    [[nodiscard]] virtual std::string providerModel() const = 0;
    [[nodiscard]] virtual std::string providerWorkspaceID() const = 0;
    [[nodiscard]] virtual bool hasAPIKey() const = 0;

    [[nodiscard]] virtual AnalysisController& ai() const = 0;
    [[nodiscard]] virtual LiveCallController& live() const = 0;
    [[nodiscard]] virtual DraftController& drafts() const = 0;
    [[nodiscard]] virtual PrepareController& prepare() const = 0;
    [[nodiscard]] virtual DiagnosticsController& diagnostics() const = 0;
    [[nodiscard]] virtual EvaluationController& evaluation() const = 0;
    [[nodiscard]] virtual ConsentStore& consent() const = 0;

    virtual void cancelAnalysis() = 0;
    [[nodiscard]] virtual bool cloudStarting() const = 0;
    [[nodiscard]] virtual WorkspacePage page() const = 0;
    virtual void setPage(WorkspacePage page) = 0;
    [[nodiscard]] virtual const std::optional<std::string>& error() const = 0;
    virtual void setError(std::optional<std::string> text) = 0;

    virtual QCoro::Task<> begin() = 0;
};

} // namespace norvail
