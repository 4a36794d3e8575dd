/*
 * Runs a cloud record draft for one session of the current opportunity. `start` checks what it can
 * at once, then launches `run`, which reads the key off the main thread, builds the input, sends
 * it through the analysis controller, decodes and revalidates the answer, and stores it as a
 * command. After every suspension, `run` checks that the controller, the model and its ticket are
 * all still there. An attempt that lost its ticket ends without writing to the lane. The last
 * scope is kept so `retry` can repeat it.
 */
#include "app/controllers/requests/draft_controller.h"

#include "app/controllers/app_model_services.h"
#include "app/controllers/async/async.h"
#include "core/coaching_request/draft_answer.h"
#include "core/coaching_request/draft_window.h"
#include "core/review/draft_acceptance.h"
#include "core/review/latest_sources.h"
#include "core/review/record_draft_currency.h"

#include <QPointer>
#include <utility>

namespace norvail {

namespace {

// The call or the opportunity changed while drafting.
class DraftChanged final : public std::exception {
public:
    const char* what() const noexcept override { return "the call changed"; }
};

// DraftChanged is matched first because `classifyFailure` would file it under `other`; only
// `other` falls back to the analysis controller's safe wording.
std::string failureText(
    const std::exception_ptr& error, AIProvider provider, const UsagePolicy& pricing)
{
    try {
        std::rethrow_exception(error);
    } catch (const DraftChanged&) {
        return std::string(draftChangedText);
    } catch (...) {
    }
    switch (classifyFailure(error)) {
    case RequestFailure::budgetExceeded:
        return draftBudgetText(DraftRequest::maxReservation(pricing));
    case RequestFailure::storage:
        return std::string(draftStorageText);
    case RequestFailure::contextTooLarge:
        return draftContextTooLargeText(provider);
    case RequestFailure::timedOut:
        return std::string(draftTimedOutText);
    case RequestFailure::other:
        break;
    }
    return draftOtherFailureText(AnalysisController::safeFailure(error));
}

} // namespace

// What a draft was started with; the request never reads these from the controller again.
struct CloudDraftController::Request {
    // The lane's ticket when `start` ran; `run` compares it with the lane's after each suspension.
    std::uint64_t ticket;
    DraftScope scope;
    // The snapshot the input is built from; its generation is compared with the model's before
    // sending.
    std::shared_ptr<const OpportunityState> state;
    UsagePolicy pricing;
};

CloudDraftController::CloudDraftController(const AnalysisEnvironment& environment, QObject* parent)
    : DraftController(parent)
    , m_env(environment)
    , m_lane([this] { Q_EMIT changed(); })
{
}

CloudDraftController::~CloudDraftController()
{
    // Cancels the token of a request in flight without signalling any change while the controller
    // goes away.
    m_lane.abandon();
}

void CloudDraftController::cancel()
{
    m_lane.cancel(draftStoppedText);
}

// A draft is offered only while nothing else uses the model: it is ready, no live capture is
// engaged, and no cloud start, analysis request, pick or evaluation is running.
bool draftIdle(const AppModelServices& model)
{
    return model.ready() && !model.live().engaged() && !model.cloudStarting() && !model.ai().busy()
        && !model.ai().pickBusy() && !model.evaluation().running();
}

DraftOffer CloudDraftController::offer(const OpportunityState& state, bool idle) const
{
    return DraftRequest::offer(state, idle,
        DraftAttempt { m_lane.busy(), m_lane.failed(), m_attemptedSessionID, m_lastScope });
}

DraftScope CloudDraftController::manualScope(
    const AppModelServices& model, const AnalysisController& ai, const std::string& sessionID) const
{
    const std::shared_ptr<const OpportunityState> state = model.state();
    std::set<std::string> allowed;
    for (const Source& source : latestSources(*state))
        if (source.sessionID == sessionID)
            allowed.insert(source.id);
    return DraftScope { state->id, sessionID, std::move(allowed), model.provider(),
        model.providerModel(), model.providerWorkspaceID(), ai.consultantProfile() };
}

std::optional<DraftScope> CloudDraftController::scope(
    AppModelServices& model, AnalysisController& ai, std::optional<std::string> sessionID) const
{
    // No session, disabled analysis or an empty allowed set gives no scope, and so do a demo state
    // and unconfirmed rates.
    if (!sessionID || !ai.enabled() || ai.allowedIDs().empty())
        return std::nullopt;
    const std::shared_ptr<const OpportunityState> state = model.state();
    if (state->isDemo
        || !isConfirmed(
            ai.policy(), model.providerModel(), model.provider(), m_env.wallClock->now()))
        return std::nullopt;
    return DraftScope { state->id, std::move(*sessionID), ai.allowedIDs(), model.provider(),
        model.providerModel(), model.providerWorkspaceID(), ai.consultantProfile() };
}

void CloudDraftController::retry(AppModelServices& model, AnalysisController& ai)
{
    if (m_lastScope)
        start(*m_lastScope, model, ai);
}

void CloudDraftController::start(DraftScope scope, AppModelServices& model, AnalysisController& ai)
{
    // Cancelling takes a new ticket, so a previous attempt ends silently or as stopped; the ticket
    // read below belongs to this attempt.
    cancel();
    m_readyLeftOut.reset();
    assign(m_lastScope, std::optional(scope));
    assign(m_attemptedSessionID, std::optional(scope.sessionID));
    m_lane.setFailed(false);
    const std::uint64_t ticket = m_lane.ticket();
    const std::shared_ptr<const OpportunityState> state = model.state();
    const UsagePolicy pricing = ai.policy();

    // These failures come before any suspension, so the ticket is still current and the lane
    // records them directly.
    if (state->id != scope.opportunityID || !canDraftRecord(*state, scope.sessionID)) {
        m_lane.fail(std::string(draftNotDraftableText));
        return;
    }
    if (!ai.usageStorageAvailable()) {
        m_lane.fail(std::string(draftStorageText));
        return;
    }
    if (!isConfirmed(pricing, scope.model, scope.provider, m_env.wallClock->now())) {
        m_lane.fail(draftRatesText(scope.provider, scope.model));
        return;
    }
    launch(run(ModelHandle(model), ai, Request { ticket, std::move(scope), state, pricing }));
}

QCoro::Task<> CloudDraftController::run(ModelHandle handle, AnalysisController& ai, Request request)
{
    QPointer<CloudDraftController> self(this);
    const std::uint64_t ticket = request.ticket;
    const DraftScope& scope = request.scope;

    // The key store is never touched on the main thread; until the request is under way a cancel
    // or a newer start only takes the ticket, and this attempt ends silently.
    auto reading = readProviderKey(*m_env.keys, *m_env.secretsExecutor, this, scope.provider);
    const std::optional<ProviderKey> key = co_await reading;
    // `self` is checked first because `m_lane` is a member and must not be touched once the
    // controller is gone.
    if (!self || !handle.get() || !m_lane.current(ticket))
        co_return;
    if (!key || key->empty()) {
        m_lane.fail(draftKeyText(scope.provider));
        co_return;
    }
    const std::optional<ReasoningInput> input = draftInput(*request.state, scope.sessionID,
        scope.allowedIDs, scope.consultantProfile, draftRequestByteLimit);
    if (!input) {
        m_lane.fail(std::string(draftNoInputText));
        co_return;
    }
    const std::string chargeID = m_env.ids->next();
    // The lane becomes busy only here; from now on a cancel reaches the transport through this
    // token.
    const CancelToken token = m_lane.begin(draftProgressText(scope.provider));
    const EngineEnvironment engine { m_env.wallClock, m_env.captureClock, m_env.ids };

    try {
        AppModelServices* model = handle.get();
        const auto current = model->state();
        // The generation check catches any change to the state since the snapshot was taken, not
        // only a switch to another opportunity.
        if (current->id != scope.opportunityID || current->generation != request.state->generation
            || !canDraftRecord(*current, scope.sessionID))
            throw DraftChanged();

        auto sending = ai.transmit(*input, *key, scope.provider, scope.model, scope.workspaceID,
            request.pricing, chargeID, scope.sessionID, AnalysisController::ErrorDetail::withheld,
            token);
        const std::string body = co_await sending;
        // A cancel that came while sending stops the attempt here, even when a body came back.
        checkCancelled(token);
        if (!self || !(model = handle.get()) || !m_lane.current(ticket))
            co_return;
        // After sending, only the opportunity's identity is checked again; a newer state of the
        // same opportunity is met by revalidating the draft against it.
        if (model->state()->id != scope.opportunityID)
            throw DraftChanged();

        const RecordDraft decoded = ProviderRequest::decodeDraft(body, *input, scope.provider,
            std::string_view(scope.model), *m_env.wallClock, *m_env.captureClock, *m_env.ids);
        const RecordDraft kept = revalidated(decoded, *model->state());
        const auto keptItems = static_cast<std::int64_t>(kept.items.size());
        // Items left out count those revalidation removed plus those the decoder dropped: 5
        // decoded, 3 kept and 2 dropped give 5 - 3 + 2 = 4.
        const std::int64_t leftOut
            = static_cast<std::int64_t>(decoded.items.size()) - keptItems + decoded.droppedCount;
        // A command the engine refuses throws here, before anything is stored, and takes the
        // failure path.
        dryRun(*model->state(), commands::RecordDraft { kept }, engine);

        auto storing = model->send(commands::RecordDraft { kept });
        const bool stored = co_await storing;
        if (!self)
            co_return;
        // A command the model did not store is reported as a changed call.
        if (!stored)
            throw DraftChanged();
        // Set before the lane tells the page; an attempt overtaken by another one keeps it.
        std::optional<std::int64_t> before
            = std::exchange(m_readyLeftOut, keptItems > 0 ? std::optional(leftOut) : std::nullopt);
        if (!m_lane.succeed(ticket, draftResultText(keptItems, leftOut)))
            m_readyLeftOut = before;
    } catch (const Cancelled&) {
        // Stopped by a cancel or a newer request, which wrote its own status.
    } catch (...) {
        // A failure of an attempt that lost its ticket is dropped, because the newer attempt or
        // the cancel owns the status.
        if (!self || !m_lane.current(ticket))
            co_return;
        m_lane.fail(failureText(std::current_exception(), scope.provider, request.pricing));
    }
}

} // namespace norvail

#include "moc_draft_controller.cpp"
