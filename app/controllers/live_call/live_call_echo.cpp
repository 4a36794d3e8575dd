/*
 * Holds each new microphone line for a delay, then decides whether it is an echo of the meeting
 * audio, marks it as one, or queues it for cloud analysis. Each hold is a pair of line id and
 * cancel token in m_heldMicrophone; holdLine sleeps and then hands its id to release, which
 * cancels the hold and tests the line. A release whose ticket is stale, and dropHeld, move the ids
 * to m_droppedHeld without testing them. markDroppedEchoes later gives those lines their test.
 * markEchoes works the other way round: a meeting line triggers a scan of recent microphone lines
 * from the same session.
 */
#include "app/controllers/live_call/live_call_controller.h"

#include "core/engine/command.h"
#include "core/review/latest_sources.h"

#include <algorithm>

namespace norvail {

// Lists held ids in hold order; finishCall passes the result to release to flush every pending
// hold at once.
std::vector<std::string> CaptureLiveCallController::heldIDs() const
{
    std::vector<std::string> ids;
    ids.reserve(m_heldMicrophone.size());
    for (const auto& [id, cancel] : m_heldMicrophone)
        ids.push_back(id);
    return ids;
}

// The hold is recorded before the coroutine starts, so release and dropHeld can find and cancel it
// from the first suspension on.
void CaptureLiveCallController::hold(const std::string& sourceID, Ticket ticket)
{
    CancelToken cancel;
    m_heldMicrophone.emplace_back(sourceID, cancel);
    launch(holdLine(sourceID, ticket, cancel));
}

QCoro::Task<> CaptureLiveCallController::holdLine(
    std::string sourceID, Ticket ticket, CancelToken cancel)
{
    // Detects the controller being destroyed while this coroutine is suspended; every use of
    // members after an await is guarded by it.
    const QPointer<CaptureLiveCallController> self(this);
    auto waiting = sleep(*m_env.scheduler, echoHold, cancel);
    const bool held = co_await waiting;
    // Nothing is released when the sleep reports false or the controller is gone.
    if (!held || !self)
        co_return;
    auto releasing = release({ std::move(sourceID) }, ticket);
    co_await releasing;
}

QCoro::Task<> CaptureLiveCallController::release(std::vector<std::string> ids, Ticket ticket)
{
    const QPointer<CaptureLiveCallController> self(this);
    std::vector<std::string> kept;
    // Ids no longer held are skipped, so a line already released or dropped is not tested a second
    // time.
    for (const std::string& id : ids) {
        const auto entry
            = std::ranges::find(m_heldMicrophone, id, [](const auto& held) { return held.first; });
        if (entry == m_heldMicrophone.end())
            continue;
        // Cancelling the token makes the sleep in holdLine return false, so that coroutine does
        // not release the line again.
        entry->second.cancel();
        m_heldMicrophone.erase(entry);
        kept.push_back(id);
    }
    if (kept.empty())
        co_return;
    // Ends the holds just cancelled instead of leaving them asleep.
    m_env.scheduler->wakeCancelled();
    // A different token means renewTicket ran after this release began, for example in a pause or
    // an end.
    if (m_token != ticket || !model()) {
        // A stale release drops its lines like a pause does: they get their second test later.
        m_droppedHeld.insert(m_droppedHeld.end(), kept.begin(), kept.end());
        co_return;
    }

    // The state is an immutable snapshot, so the index stays valid across the awaits below.
    const std::shared_ptr<const OpportunityState> state = model()->state();
    const LatestSourceIndex latest(*state);
    bool queued = false;
    for (const std::string& id : kept) {
        // Checked on every pass because the MarkEcho await lets a pause or an end renew the
        // ticket; the remaining kept lines are then left untested here.
        if (!self || m_token != ticket || !model())
            co_return;
        const Source* source = latest.find(id);
        // Lines missing from the latest index, or already flagged as echo, need no decision.
        if (!source || source->isProbableEcho())
            continue;
        if (EchoGuard::isProbableEcho(*source, latest.ordered(), m_echoTokens)) {
            auto marking = model()->send(commands::MarkEcho { id });
            const bool marked = co_await marking;
            // The counter only grows when the command reports success and the controller still
            // exists.
            if (self && marked)
                setEchoLines(m_echoLines + 1);
        } else if (m_cloudEnabled) {
            model()->ai().enqueue(id);
            queued = true;
        }
    }
    // One automatic cue refresh covers every line queued in the loop.
    if (queued && self && m_token == ticket && model()) {
        auto refreshing = model()->refreshCue(std::nullopt, CueRequest::automatic);
        co_await refreshing;
    }
}

// The window is counted back from the meeting line's capture end. With a capture end of 100 and an
// echoWindowSeconds of 3, earliest is 97. A microphone line ending at 96.5 is skipped, and one
// ending at 98 is tested.
QCoro::Task<> CaptureLiveCallController::markEchoes(Source meetingLine, Ticket ticket)
{
    const QPointer<CaptureLiveCallController> self(this);
    if (!meetingLine.captureEndUptime || !meetingLine.sessionID || !model())
        co_return;
    const std::shared_ptr<const OpportunityState> state = model()->state();
    const LatestSourceIndex latest(*state);
    const double earliest = *meetingLine.captureEndUptime - echoWindowSeconds;
    // Every candidate is judged before the first one is marked.
    std::vector<std::string> echoes;
    for (const Source* entry : latest.ordered()) {
        const Source& source = *entry;
        if (source.channel != Channel::microphone || source.sessionID != meetingLine.sessionID
            || !source.finalized || source.isProbableEcho() || !source.captureEndUptime
            || *source.captureEndUptime < earliest)
            continue;
        if (EchoGuard::isProbableEcho(source, latest.ordered(), m_echoTokens))
            echoes.push_back(source.id);
    }
    for (const std::string& id : echoes) {
        // The scan stops if another opportunity was opened, because the marks belong to the
        // meeting line's opportunity.
        if (!self || m_token != ticket || !model()
            || openOpportunityID() != meetingLine.opportunityID)
            co_return;
        auto marking = model()->send(commands::MarkEcho { id });
        const bool marked = co_await marking;
        if (self && marked)
            setEchoLines(m_echoLines + 1);
    }
}

// Cancels every hold without testing its line. The ids wait in m_droppedHeld until
// markDroppedEchoes runs, and a single wake ends all the cancelled sleeps.
void CaptureLiveCallController::dropHeld()
{
    if (m_heldMicrophone.empty())
        return;
    for (auto& [id, cancel] : m_heldMicrophone) {
        cancel.cancel();
        m_droppedHeld.push_back(id);
    }
    m_heldMicrophone.clear();
    m_env.scheduler->wakeCancelled();
}

QCoro::Task<> CaptureLiveCallController::markDroppedEchoes(std::function<bool()> stillCurrent)
{
    const QPointer<CaptureLiveCallController> self(this);
    // Taking the list empties it first, so ids dropped during the awaits below are left for a
    // later call.
    const std::vector<std::string> dropped = std::exchange(m_droppedHeld, {});
    if (dropped.empty() || !model())
        co_return;
    const std::shared_ptr<const OpportunityState> state = model()->state();
    const LatestSourceIndex latest(*state);
    for (const std::string& id : dropped) {
        // stillCurrent comes from the caller. resume ties it to its ticket; finishCall ties it to
        // the open opportunity and session.
        if (!self || !model() || !stillCurrent())
            co_return;
        const Source* source = latest.find(id);
        if (!source || source->isProbableEcho()
            || !EchoGuard::isProbableEcho(*source, latest.ordered(), m_echoTokens))
            continue;
        auto marking = model()->send(commands::MarkEcho { id });
        const bool marked = co_await marking;
        if (self && marked)
            setEchoLines(m_echoLines + 1);
    }
}

} // namespace norvail
