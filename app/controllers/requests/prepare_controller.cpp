/*
 * Runs one preparation per start. It checks the start conditions, reads the provider key away from
 * the main thread, and ends a note session that is still open. It then sends the built input
 * through the analysis controller's transmission, decodes the brief and stores it through the
 * engine. A lane ticket taken in start tells each resumed step whether it still belongs to the
 * newest attempt; once a cancel or a newer start takes it, the old coroutine returns without
 * writing status. Failures become status text through failureText, and a stale engine refusal also
 * raises the stale flag.
 */
#include "app/controllers/requests/prepare_controller.h"

#include "app/controllers/async/async.h"
#include "core/coaching_request/prepare_answer.h"
#include "core/coaching_request/prepare_window.h"
#include "core/grounding/preparation_sources.h"
#include "core/presentation/preparation_cost.h"
#include "core/presentation/preparation_request_text.h"
#include "core/record/engine_error.h"

#include <QPointer>

namespace norvail {

namespace {

// The opportunity, or the way it is being processed, changed while preparing.
class PrepareChanged final : public std::exception {
public:
    const char* what() const noexcept override { return "the opportunity changed"; }
};

// Turns a failure into status text. A stale-proposal refusal and PrepareChanged get their own
// texts first; any other engine refusal falls out of the try and is classified below like every
// other error.
std::string failureText(const std::exception_ptr& error, AIProvider provider,
    const UsagePolicy& pricing, const std::string& model, Date asOf)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& refusal) {
        if (refusal.kind() == EngineError::Kind::staleProposal)
            return std::string(prepareStaleText);
    } catch (const PrepareChanged&) {
        return std::string(prepareChangedText);
    } catch (...) {
    }
    switch (classifyFailure(error)) {
    case RequestFailure::budgetExceeded:
        // The budget text quotes the largest reservation a preparation may take under the current
        // pricing on asOf.
        return prepareBudgetText(maxPrepareReservation(pricing, provider, model, asOf));
    case RequestFailure::storage:
        return std::string(prepareStorageText);
    case RequestFailure::contextTooLarge:
        return prepareContextTooLargeText(provider);
    case RequestFailure::timedOut:
        return std::string(prepareTimedOutText);
    case RequestFailure::other:
        break;
    }
    // Unclassified failures show only what safeFailure lets through.
    return prepareOtherFailureText(AnalysisController::safeFailure(error));
}

// True only for an engine refusal of kind staleProposal; every other exception, including other
// engine refusals, gives false.
bool isStale(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& refusal) {
        return refusal.kind() == EngineError::Kind::staleProposal;
    } catch (...) {
        return false;
    }
}

} // namespace

// What a preparation was started with; the request never reads these from the controller again.
struct CloudPrepareController::Request : ProviderCall {
    std::uint64_t ticket;
    std::string opportunityID;
    std::string profile;
    bool noteSession;
    std::string key;
};

CloudPrepareController::CloudPrepareController(
    const AnalysisEnvironment& environment, QObject* parent)
    : PrepareController(parent)
    , m_env(environment)
    , m_lane([this] { Q_EMIT changed(); })
{
}

CloudPrepareController::~CloudPrepareController()
{
    m_lane.abandon();
}

void CloudPrepareController::cancel()
{
    m_lane.cancel(prepareStoppedText);
}

QCoro::Task<> CloudPrepareController::start(AppModelServices& model)
{
    // A start while a request runs is ignored, not queued.
    if (m_lane.busy())
        co_return;
    cancel();
    AnalysisController& ai = model.ai();
    const std::shared_ptr<const OpportunityState> state = model.state();
    const std::string profile = ai.consultantProfile();
    // Recorded before any refusal, so a failure below still names the opportunity it was for.
    assign(m_attemptedOpportunityID, std::optional(state->id));
    m_lane.setFailed(false);
    assign(m_stale, false);
    const std::uint64_t ticket = m_lane.ticket();

    const AIProvider provider = model.provider();
    const std::string modelID = model.providerModel();
    const UsagePolicy pricing = ai.policy();
    // The first check assumes a key and a fitting input, so refusals that need neither happen
    // before the key store is read.
    PrepareStartConditions conditions {
        .ready = model.ready(),
        .isDemo = state->isDemo,
        .callEngaged = model.live().engaged(),
        .evaluationRunning = model.evaluation().running(),
        .analysisBusy = model.cloudStarting() || ai.busy() || ai.pickBusy(),
        .phase = state->phase,
        .hasPreparationSources = !preparationSources(*state).empty(),
        .usageFileAvailable = ai.usageStorageAvailable(),
        .ratesConfirmed = isConfirmed(pricing, modelID, provider, m_env.wallClock->now()),
        // Both are checked once the key was read.
        .hasKey = true,
        .inputFits = true,
    };
    if (const auto refusal = prepareRefusal(conditions, provider, modelID)) {
        m_lane.fail(*refusal);
        co_return;
    }

    // The key store is never touched on the main thread. Meanwhile a cancel or a newer start
    // takes the ticket, and this attempt ends silently.
    const ModelHandle handle(model);
    QPointer<CloudPrepareController> self(this);
    auto reading = readProviderKey(*m_env.keys, *m_env.secretsExecutor, this, provider);
    const std::optional<ProviderKey> key = co_await reading;
    // After the await, a destroyed controller, a vanished model or a taken ticket each end this
    // attempt without status.
    if (!self || !handle.get() || !m_lane.current(ticket))
        co_return;
    conditions.hasKey = key && !key->empty();
    // Measured as the input would be once a session is stopped, because run stops an active
    // session before building the real input.
    conditions.inputFits
        = prepareInputOnceStopped(*state, profile, prepareRequestByteLimit).has_value();
    if (const auto refusal = prepareRefusal(conditions, provider, modelID)) {
        m_lane.fail(*refusal);
        co_return;
    }

    // Decides the progress text and the input-failure text, both of which differ when a note
    // session has to be ended first.
    const bool noteSession = state->phase == ProcessingPhase::active;
    // The ledger session ID comes from the opportunity ID and today's date; the charge ID is a
    // fresh one from the ID source.
    Request request { { provider, modelID, model.providerWorkspaceID(), pricing, m_env.ids->next(),
                          prepareLedgerSessionID(state->id, ai.today()) },
        ticket, state->id, profile, noteSession, *key };
    auto running = run(handle, ai, std::move(request));
    // start completes only when run does.
    co_await running;
}

QCoro::Task<> CloudPrepareController::run(
    ModelHandle handle, AnalysisController& ai, Request request)
{
    QPointer<CloudPrepareController> self(this);
    const std::uint64_t ticket = request.ticket;
    // The token is handed to the transmission and checked after it, so a cancel during the send
    // reaches the Cancelled handler.
    const CancelToken token
        = m_lane.begin(prepareProgressText(request.noteSession, request.provider));
    const EngineEnvironment engine { m_env.wallClock, m_env.captureClock, m_env.ids };
    try {
        AppModelServices* model = handle.get();
        if (!model)
            co_return;
        // Stopping is allowed only for the same opportunity with no live call, no evaluation and
        // no demo; a cloud session's analysis is cancelled before Stop is sent.
        if (model->state()->phase == ProcessingPhase::active) {
            const auto state = model->state();
            if (state->id != request.opportunityID || model->live().engaged()
                || model->evaluation().running() || state->mode == ProcessingMode::demo)
                throw PrepareChanged();
            if (state->mode == ProcessingMode::cloud)
                ai.cancel();
            auto stopping = model->send(commands::Stop {});
            const bool stoppedSession = co_await stopping;
            // The model is read again through the handle, since it may have gone during the stop.
            if (!self || !(model = handle.get()))
                co_return;
            if (!stoppedSession)
                throw PrepareChanged();
            // The session is already stopped here, but a taken ticket still ends the request
            // silently.
            if (!m_lane.current(ticket))
                co_return;
        }
        // Whether or not a stop happened, the opportunity must be the same, stopped and free of a
        // live call.
        std::shared_ptr<const OpportunityState> state = model->state();
        if (state->id != request.opportunityID || state->phase != ProcessingPhase::stopped
            || model->live().engaged())
            throw PrepareChanged();

        const std::optional<ReasoningInput> input
            = prepareInput(*state, request.profile, prepareRequestByteLimit);
        // Without an input the failure text depends on the note session and on whether any
        // preparation sources exist.
        if (!input) {
            m_lane.fail(
                prepareInputFailureText(request.noteSession, !preparationSources(*state).empty()));
            co_return;
        }

        auto sending = ai.transmit(*input, request.key, request.provider, request.model,
            request.workspaceID, request.pricing, request.chargeID, request.sessionID,
            AnalysisController::ErrorDetail::withheld, token);
        const std::string body = co_await sending;
        checkCancelled(token);
        // The opportunity ID is checked after this point rather than before the send, so a switch
        // during the transmission is reported as PrepareChanged.
        if (!self || !(model = handle.get()) || !m_lane.current(ticket))
            co_return;
        if (model->state()->id != request.opportunityID)
            throw PrepareChanged();

        const PrepareBrief brief = ProviderRequest::decodePrepare(body, *input, request.provider,
            std::string_view(request.model), *m_env.wallClock, *m_env.captureClock, *m_env.ids);
        const auto questions = static_cast<std::int64_t>(brief.questions.size());
        const std::int64_t dropped = brief.droppedCount;
        // Applied to the current state first, so a refusal thrown here reaches the catch below
        // before anything is sent.
        dryRun(*model->state(), commands::PrepareQuestions { brief }, engine);

        auto storing = model->send(commands::PrepareQuestions { brief });
        const bool stored = co_await storing;
        if (!self)
            co_return;
        // A store the engine refuses is reported as a stale proposal, so it gets the stale text
        // and sets the stale flag.
        if (!stored)
            throw EngineError(EngineError::Kind::staleProposal);
        m_lane.succeed(ticket, prepareResultText(questions, dropped));
    } catch (const Cancelled&) {
        // Stopped by a cancel or a newer request, which wrote its own status.
    } catch (...) {
        // Errors from an attempt that is no longer current are dropped.
        if (!self || !m_lane.current(ticket))
            co_return;
        const std::exception_ptr error = std::current_exception();
        if (isStale(error))
            assign(m_stale, true);
        m_lane.fail(failureText(
            error, request.provider, request.pricing, request.model, m_env.wallClock->now()));
    }
}

} // namespace norvail

#include "moc_prepare_controller.cpp"
