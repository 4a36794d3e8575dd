/*
 * Pauses, resumes and ends a live call. pause and end each store a CallTask in m_pauseTask or
 * m_endTask, launch a worker coroutine (runPause or finishCall) and wait for it. A second caller
 * finds the stored task and waits on it instead of starting another flow. renewTicket marks which
 * flow owns the call, and after each await a flow compares m_token with its own ticket. finishCall
 * also goes through keepOrAbandon to check that the call's opportunity and session are still open,
 * and abandons the capture when they are not. closeCall resets the controller for the next call.
 */
#include "app/controllers/live_call/live_call_controller.h"

#include "app/values/workspace_page.h"
#include "core/engine/command.h"
#include "core/provider/ai_provider.h"
#include "core/review/latest_sources.h"

namespace norvail {

namespace {

constexpr std::string_view offRecordText = "Off record · capture and cloud processing stopped";
constexpr std::string_view deadlineFailure = "Finalization deadline reached";

} // namespace

QCoro::Task<> CaptureLiveCallController::pause()
{
    // A pause already in flight is joined rather than repeated.
    if (std::shared_ptr<CallTask> running = m_pauseTask) {
        auto waiting = running->wait();
        co_await waiting;
        co_return;
    }
    AppModelServices* services = model();
    if (!m_engaged || !services)
        co_return;

    // Nothing may interleave until the pause task exists.
    const Ticket ticket = renewTicket();
    // Everything from here to publishing m_pauseTask runs without a suspension point: adapter,
    // analysis, held lines and consumer all stop first.
    if (m_adapter)
        m_adapter->invalidate();
    services->cancelAnalysis();
    dropHeld();
    if (m_consumer) {
        m_consumer->cancel();
        m_consumer.reset();
    }
    m_firstPartial.clear();
    m_preparing = false;
    m_running = false;
    m_paused = true;
    // With m_lastFailure set to deadlineFailure, the status becomes captureStoppedPrefix followed
    // by that text; without a failure it is the off-record text.
    m_status = m_lastFailure ? std::string(captureStoppedPrefix) + *m_lastFailure
                             : std::string(offRecordText);
    auto task = std::make_shared<CallTask>();
    m_pauseTask = task;
    Q_EMIT changed();
    setPartial({});
    setLevels(0, 0);

    // The opportunity, adapter and session id are captured now, since closeCall may reset the
    // controller fields before runPause reaches them.
    launch(runPause(task, services->state()->id, m_adapter, activeSessionID(), ticket));
    auto waiting = task->wait();
    co_await waiting;
}

QCoro::Task<> CaptureLiveCallController::runPause(std::shared_ptr<CallTask> task,
    std::string opportunityID, std::shared_ptr<CaptureAdapter> adapter,
    std::optional<std::string> sessionID, Ticket ticket)
{
    const QPointer<CaptureLiveCallController> self(this);
    // The Pause command is only sent while the model still shows the same opportunity.
    if (AppModelServices* services = model(); services && services->state()->id == opportunityID) {
        auto sending = services->send(commands::Pause {});
        co_await sending;
    }
    if (adapter && self) {
        auto stopping = adapter->stop(RunEnding::discard);
        co_await stopping;
        if (self)
            recordDiagnostics(adapter, sessionID);
    }
    // The warning is only appended while this pause still owns the call, no end is running, and
    // the same opportunity is open.
    if (self && m_token == ticket && !m_ending && openOpportunityID() == opportunityID && adapter) {
        if (const std::optional<std::string> warning = adapter->microphoneShutdownWarning())
            setStatus(m_status + " " + *warning);
    }
    if (self) {
        // Only this flow's own task is cleared from m_pauseTask.
        if (m_pauseTask == task)
            m_pauseTask.reset();
        Q_EMIT changed();
    }
    // Runs even when the controller is gone, so waiters of the task are always woken.
    task->finish();
}

void CaptureLiveCallController::recordDiagnostics(
    const std::shared_ptr<CaptureAdapter>& adapter, const std::optional<std::string>& id)
{
    AppModelServices* services = model();
    if (!adapter || !id || !services)
        return;
    // The snapshot is passed by address and lives only until this function returns.
    const std::optional<CaptureDiagnosticsSnapshot> snapshot = adapter->diagnosticsSnapshot();
    if (snapshot)
        services->diagnostics().capture(&*snapshot, *id);
}

QCoro::Task<> CaptureLiveCallController::resume()
{
    const QPointer<CaptureLiveCallController> self(this);
    AppModelServices* services = model();
    // Resume is refused while a pause is still finishing, because m_pauseTask is only cleared at
    // the end of runPause.
    if (!m_engaged || !m_paused || m_ending || m_preparing || m_pauseTask || !services
        || !m_session)
        co_return;
    if (m_startupPending) {
        setStatus("Off record · startup is still saving. Resume once the save finishes.");
        co_return;
    }
    const std::shared_ptr<const OpportunityState> state = services->state();
    // The controller's session must be the last one saved in the state.
    if (!state->sessions || state->sessions->empty()
        || state->sessions->back().id != m_session->id) {
        setStatus("No saved call session is available. End this session and start again "
                  "explicitly.");
        co_return;
    }
    if (m_cloudEnabled && !cloudReady(*services)) {
        setStatus("Cloud coaching needs a saved " + std::string(displayName(services->provider()))
            + " key and current rates. End the call, update provider settings, then start a new "
              "call.");
        co_return;
    }

    const Ticket ticket = renewTicket();
    m_lastFailure.reset();
    m_preparing = true;
    m_status = std::string(preparingStatusText);
    Q_EMIT changed();
    bool resumed = true;
    // A pause whose own save failed (a full disk) left the record running: it is saved first.
    if (state->phase == ProcessingPhase::active) {
        auto pausing = services->send(commands::Pause {});
        resumed = co_await pausing;
    }
    // Resume is only sent when the catch-up pause succeeded and this resume still owns the ticket.
    if (resumed && self && m_token == ticket && model()) {
        auto resuming = model()->send(commands::Resume {});
        resumed = co_await resuming;
    }
    if (!self)
        co_return;
    if (!resumed || m_token != ticket || m_ending || !model()) {
        // A newer flow owns the status, so it is left untouched when the ticket has changed.
        if (m_token == ticket) {
            m_preparing = false;
            m_status = "Could not resume processing. Capture did not restart; resume again "
                       "explicitly.";
            Q_EMIT changed();
        }
        co_return;
    }

    // Lines an earlier pause dropped from the hold get their second echo test before the
    // scope is authorized again.
    auto marking = markDroppedEchoes([this, self, ticket] { return self && m_token == ticket; });
    co_await marking;
    if (!self || m_token != ticket || !model())
        co_return;
    // The services pointer is read again after the awaits.
    services = model();

    if (m_cloudEnabled) {
        const std::shared_ptr<const OpportunityState> current = services->state();
        // Authorization covers the chosen preparation ids plus this session's finalized, non-echo
        // microphone and meeting lines.
        std::set<std::string> ids = chosenPreparationIDs(*current);
        const LatestSourceIndex latest(*current);
        for (const Source* entry : latest.ordered()) {
            const Source& source = *entry;
            if (source.sessionID == m_session->id && source.finalized && !source.isProbableEcho()
                && (source.channel == Channel::microphone || source.channel == Channel::meeting))
                ids.insert(source.id);
        }
        services->ai().authorize(*services, std::move(ids), m_session->id, std::nullopt);
    }
    auto opening = openCapture(ticket);
    co_await opening;
}

QCoro::Task<> CaptureLiveCallController::end(RunEnding ending)
{
    const bool finalize = ending == RunEnding::finalize;
    const QPointer<CaptureLiveCallController> self(this);
    // A second end joins the running one. A discarding end also pauses first, which stops capture
    // sooner.
    if (std::shared_ptr<CallTask> running = m_endTask) {
        if (!finalize) {
            auto pausing = pause();
            co_await pausing;
        }
        auto waiting = running->wait();
        co_await waiting;
        co_return;
    }
    AppModelServices* services = model();
    if (!m_engaged || !services)
        co_return;

    // The call's own opportunity, not whichever is open now.
    const std::string opportunityID = m_callOpportunityID;
    const std::optional<std::string> sessionID = activeSessionID();
    setFlag(&CaptureLiveCallController::m_ending, true);

    // Only a call that was running finalizes; a paused or preparing call takes the discard path
    // even when finalize was asked for.
    const bool finalizing = finalize && !m_paused && !m_preparing;
    double cutoff = 0;
    if (finalizing) {
        // The cutoff is the uptime at which acquisition stopped, or the clock's current time when
        // there is no adapter.
        cutoff = m_adapter ? m_adapter->stopAcquisition() : m_env.captureClock->now();
    } else {
        cutoff = m_env.captureClock->now();
        // The discard path takes ownership of the call at once, so running flows stop at their
        // next ticket check.
        renewTicket();
        if (m_adapter)
            m_adapter->invalidate();
        services->cancelAnalysis();
        if (m_consumer)
            m_consumer->cancel();
    }

    auto task = std::make_shared<CallTask>();
    m_endTask = task;
    launch(finishCall(task, opportunityID, sessionID, cutoff, finalizing));
    auto waiting = task->wait();
    co_await waiting;
    if (!self)
        co_return;
    // Clears m_endTask only if it still holds this flow's task, and clears m_ending only after the
    // worker has finished.
    if (m_endTask == task)
        m_endTask.reset();
    setFlag(&CaptureLiveCallController::m_ending, false);
}

QCoro::Task<> CaptureLiveCallController::finishCall(std::shared_ptr<CallTask> task,
    std::string opportunityID, std::optional<std::string> sessionID, double cutoff, bool finalize)
{
    // Finishes the task on every way out, early co_returns included, so end() always wakes.
    const CallTaskScope finishing(*task);
    const QPointer<CaptureLiveCallController> self(this);
    // Adapter and consumer are held here because closeCall resets the controller's copies.
    const std::shared_ptr<CaptureAdapter> adapter = m_adapter;
    const std::shared_ptr<CallTask> consumer = m_consumer;
    // Captures by reference and is called after awaits; it stays valid because the coroutine frame
    // holds the captured locals.
    const auto current = [&] {
        if (!self || !model() || openOpportunityID() != opportunityID)
            return false;
        return activeSessionID() == sessionID;
    };
    auto keptAtStart = keepOrAbandon(current(), adapter, consumer, sessionID);
    if (!co_await keptAtStart)
        co_return;
    AppModelServices* services = model();
    m_preparing = false;
    m_running = false;
    Q_EMIT changed();
    if (m_session) {
        m_session->endedAt = m_env.wallClock->now();
        m_session->cutoffUptime = cutoff;
        auto stamping = services->send(commands::Session { *m_session });
        co_await stamping;
    }
    auto keptAfterStamp = keepOrAbandon(current(), adapter, consumer, sessionID);
    if (!co_await keptAfterStamp)
        co_return;
    services = model();

    std::optional<DraftScope> draftScope;
    bool finalized = false;
    // m_paused is read again because a pause can happen during the stamping await.
    if (finalize && !m_paused) {
        auto ending = services->send(commands::EndCall {});
        finalized = co_await ending;
        if (!self)
            co_return;
    }
    if (finalized) {
        setStatus("Preparing final transcript and recap…");
        // Captured ticket ties the deadline watcher to this finalization; the deadline is
        // cancelled again once the final pass ends.
        const Ticket ticket = m_token;
        CancelToken deadline;
        launch(watchDeadline(ticket, deadline));
        if (adapter) {
            auto stopping = adapter->stop(RunEnding::finalize);
            co_await stopping;
        }
        if (consumer) {
            auto draining = consumer->wait();
            co_await draining;
        }
        // Held and dropped lines get their echo test before the final pass.
        if (current() && m_token == ticket) {
            auto releasing = release(heldIDs(), ticket);
            co_await releasing;
        }
        if (current() && m_token == ticket) {
            auto marking = markDroppedEchoes([&] { return current() && m_token == ticket; });
            co_await marking;
        }
        if (current() && m_token == ticket
            && model()->state()->phase == ProcessingPhase::finalizing) {
            services = model();
            if (m_cloudEnabled)
                draftScope = services->drafts().scope(*services, services->ai(), sessionID);
            auto finalPass = services->ai().finalize(finalPassSeconds);
            co_await finalPass;
        }
        deadline.cancel();
        if (self)
            m_env.scheduler->wakeCancelled();
        if (!self)
            co_return;
        // A draft scope is discarded when the finalization was paused, failed or lost its ticket,
        // as after the deadline expires.
        if (m_token != ticket || m_paused || m_lastFailure)
            draftScope.reset();
    } else {
        // The non-finalizing path: either no finalize was asked for, or EndCall was not sent or
        // failed; capture is abandoned.
        renewTicket();
        services->cancelAnalysis();
        dropHeld();
        auto abandoning = abandonCapture(adapter, consumer);
        co_await abandoning;
        if (!self)
            co_return;
    }

    if (current()) {
        auto marking = markDroppedEchoes(current);
        co_await marking;
    }
    auto keptBeforeStop = keepOrAbandon(current(), adapter, consumer, sessionID);
    if (!co_await keptBeforeStop)
        co_return;
    services = model();
    // A new ticket and cancelled analysis come before Stop, so no flow keeps writing after the
    // record stops.
    renewTicket();
    services->cancelAnalysis();
    auto stopping = services->send(commands::Stop {});
    co_await stopping;
    // Timing samples are saved on a copy of the session in a second Session command.
    if (current() && m_session) {
        CallSession timed = *m_session;
        timed.timing = model()->diagnostics().samples();
        auto timing = model()->send(commands::Session { std::move(timed) });
        co_await timing;
    }
    auto keptAfterTiming = keepOrAbandon(current(), adapter, consumer, sessionID);
    if (!co_await keptAfterTiming)
        co_return;
    services = model();
    // Drafting only starts after Stop and the timing save, using the scope taken before the final
    // pass.
    if (draftScope)
        services->drafts().start(*draftScope, *services, services->ai());
    closeCall();
    if (adapter) {
        // The warning is appended to any error already shown, separated by a blank line.
        if (const std::optional<std::string> warning = adapter->microphoneShutdownWarning()) {
            const std::optional<std::string>& shown = services->error();
            services->setError(shown ? *shown + "\n\n" + *warning : *warning);
        }
    }
    services->setPage(WorkspacePage::afterCall);
    recordDiagnostics(adapter, sessionID);
}

// Returns true when the call is still current; otherwise it abandons the capture and returns
// false, and the caller must stop.
QCoro::Task<bool> CaptureLiveCallController::keepOrAbandon(bool current,
    std::shared_ptr<CaptureAdapter> adapter, std::shared_ptr<CallTask> consumer,
    std::optional<std::string> sessionID)
{
    if (current)
        co_return true;
    auto abandoning = abandonForeign(std::move(adapter), std::move(consumer), std::move(sessionID));
    co_await abandoning;
    co_return false;
}

QCoro::Task<> CaptureLiveCallController::abandonForeign(std::shared_ptr<CaptureAdapter> adapter,
    std::shared_ptr<CallTask> consumer, std::optional<std::string> sessionID)
{
    // A call whose opportunity is no longer open sends nothing anywhere, but its capture stops
    // and the controller is free for the next call.
    const QPointer<CaptureLiveCallController> self(this);
    renewTicket();
    auto abandoning = abandonCapture(adapter, consumer);
    co_await abandoning;
    if (!self)
        co_return;
    recordDiagnostics(adapter, sessionID);
    closeCall();
}

QCoro::Task<> CaptureLiveCallController::abandonCapture(
    std::shared_ptr<CaptureAdapter> adapter, std::shared_ptr<CallTask> consumer)
{
    // Cancelling the consumer before stopping keeps it from handling events during the stop.
    if (consumer)
        consumer->cancel();
    if (!adapter)
        co_return;
    adapter->invalidate();
    auto stopping = adapter->stop(RunEnding::discard);
    co_await stopping;
}

void CaptureLiveCallController::closeCall()
{
    dropHeld();
    m_preparationIDs.clear();
    m_includeExistingNotes = false;
    m_cloudEnabled = false;
    m_engaged = false;
    m_paused = false;
    m_preparing = false;
    m_running = false;
    m_adapter.reset();
    m_consumer.reset();
    m_noticeConfirmed = false;
    m_echoTokens.clear();
    // A failure of "Disk full." yields "…issue: Disk full. Review the saved sources and gaps.",
    // with the period not doubled.
    if (m_lastFailure) {
        // Most failures are sentences of their own: their period ends the quoted part.
        std::string_view failure = *m_lastFailure;
        if (failure.ends_with('.'))
            failure.remove_suffix(1);
        m_status = "Call ended with a capture/finalization issue: " + std::string(failure)
            + ". Review the saved sources and gaps.";
    } else {
        m_status = "Call ended · review observations and recap";
    }
    Q_EMIT changed();
    setPartial({});
    setLevels(0, 0);
}

// Finalization gets endDeadline to finish. When the deadline expires with the ticket unchanged,
// the failure is recorded before pause runs, so the pause status carries it.
QCoro::Task<> CaptureLiveCallController::watchDeadline(Ticket ticket, CancelToken cancel)
{
    const QPointer<CaptureLiveCallController> self(this);
    auto waiting = sleep(*m_env.scheduler, endDeadline, cancel);
    const bool expired = co_await waiting;
    if (!expired || !self || m_token != ticket)
        co_return;
    m_lastFailure = std::string(deadlineFailure);
    auto pausing = pause();
    co_await pausing;
    if (self)
        setStatus("Finalization timed out. Saved sources remain available for review.");
}

} // namespace norvail
