/*
 * The AppModel's call commands and its demo replay. Pause, resume and end go to the live call
 * controller when it is engaged; otherwise they drive the open record through `send`. The replay
 * advances one scripted step at a time, either by hand through `stepReplay` or on a timer through
 * `toggleReplay`. `m_replayStepping` keeps steps from overlapping. `m_replayRun` tags each playing
 * loop so that a stopped or restarted loop ends itself. `m_workspaceGeneration` lets a step see
 * that the workspace changed while it waited.
 */
#include "app/model/app_model.h"

#include "core/engine/opportunity_engine.h"
#include "core/record/engine_error.h"
#include "core/storage/demo_replay.h"

#include <QPointer>
#include <chrono>
#include <exception>
#include <fmt/format.h>

// The call commands of the live call screens and the demo replay.
namespace norvail {

namespace {

// Seconds given to the final analysis pass once a call has ended.
constexpr double finalPassSeconds = 20;
// Pause between replay steps while the replay plays.
constexpr std::chrono::seconds replayInterval { 4 };

} // namespace

// Draft and preparation requests are cancelled on both paths, before the live controller is asked.
QCoro::Task<> AppModel::pause()
{
    m_drafts->cancel();
    m_prepare->cancel();
    if (m_live->engaged()) {
        co_await m_live->pause();
        co_return;
    }
    stopReplay();
    cancelAnalysis();
    // Pause is sent only after the replay and analysis have stopped, so neither adds to the record
    // after it.
    auto pausing = send(commands::Pause {});
    co_await pausing;
}

QCoro::Task<> AppModel::resume()
{
    if (m_live->engaged()) {
        co_await m_live->resume();
        co_return;
    }
    auto resuming = send(commands::Resume {});
    // The cue is refreshed only when Resume was applied.
    if (co_await resuming)
        co_await refreshCue(std::nullopt, false);
}

QCoro::Task<> AppModel::end()
{
    if (m_live->engaged()) {
        co_await m_live->end(true);
        co_return;
    }
    stopReplay();
    auto ending = send(commands::EndCall {});
    co_await ending;
    // The final pass runs after EndCall and before the remaining analysis is cancelled, so it
    // works on the ended call.
    auto finalPass = m_ai->finalize(finalPassSeconds);
    co_await finalPass;
    cancelAnalysis();
    // A deleted record takes no Stop; the after-call page is shown either way.
    if (!m_state->deleted) {
        auto stopping = send(commands::Stop {});
        co_await stopping;
    }
    setPage(WorkspacePage::afterCall);
}

QCoro::Task<> AppModel::stepReplay()
{
    // Returns at once while another step runs, for a record that is not the demo, or once every
    // step has been played.
    if (m_replayStepping || !m_state->isDemo || m_replayStep >= DemoReplay::count)
        co_return;
    m_replayStepping = true;
    Q_EMIT replaySteppingChanged();
    // Clears the flag and signals on every exit of this coroutine, including the early returns
    // below.
    struct Release {
        AppModel* model;
        ~Release()
        {
            model->m_replayStepping = false;
            Q_EMIT model->replaySteppingChanged();
        }
    } release { this };

    // A workspace change during `begin` or the sends ends the step without advancing it.
    const std::uint64_t generation = m_workspaceGeneration;
    if (m_state->phase != ProcessingPhase::active) {
        co_await begin();
        if (generation != m_workspaceGeneration || m_state->phase != ProcessingPhase::active)
            co_return;
    }
    const int step = m_replayStep;
    std::vector<Command> script;
    try {
        // An engine refusal or any other exception stops the step with an error and leaves
        // `m_replayStep` as it was.
        script = DemoReplay::commands(step, *m_state, engineEnvironment());
    } catch (const EngineError& refusal) {
        setError(fmt::format("Replay stopped: {}", name(refusal.kind())));
        co_return;
    } catch (const std::exception& failure) {
        setError(fmt::format("Replay stopped: {}", failure.what()));
        co_return;
    }
    for (Command& command : script) {
        auto sending = send(std::move(command));
        // A command that is not applied ends the step. Commands sent before it stay applied, but
        // the step number does not move.
        if (!co_await sending)
            co_return;
    }
    if (generation != m_workspaceGeneration)
        co_return;
    setReplayStep(step + 1);
    co_await refreshCue(std::nullopt, false);
}

void AppModel::toggleReplay()
{
    if (m_replayPlaying) {
        stopReplay();
        return;
    }
    setReplayPlaying(true);
    // Each start takes a new run number. A loop whose number no longer matches, or whose model is
    // gone, stops at its next check.
    const std::uint64_t run = ++m_replayRun;
    QPointer<AppModel> self(this);
    // The model and run are passed as parameters, so the coroutine frame holds its own copies. The
    // QPointer turns null if the AppModel is destroyed.
    launch([](QPointer<AppModel> model, std::uint64_t myRun) -> QCoro::Task<> {
        const auto current
            = [&] { return model && model->m_replayPlaying && model->m_replayRun == myRun; };
        // A step that did not advance is tried again after the interval.
        while (current() && model->m_replayStep < DemoReplay::count) {
            auto stepping = model->stepReplay();
            co_await stepping;
            if (!current())
                co_return;
            auto waiting = sleep(model->scheduler(), replayInterval, CancelToken());
            co_await waiting;
        }
        // Only the loop that is still current switches playing off, for example after the last
        // step.
        if (current())
            model->setReplayPlaying(false);
    }(self, run));
}

std::optional<CallNotes> AppModel::latestCallNotes() const
{
    return m_derived.latestCallNotes();
}

} // namespace norvail
