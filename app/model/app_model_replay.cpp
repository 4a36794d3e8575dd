#include "app/model/app_model.h"

#include "core/record/engine_error.h"
#include "core/storage/demo_replay.h"

#include <chrono>
#include <fmt/format.h>
#include <utility>
#include <vector>

namespace norvail {

namespace {

// The pause between two automatic steps, from the end of one to the start of the next.
constexpr std::chrono::seconds replayCadence { 4 };

} // namespace

void AppModel::setReplayStepping(bool stepping)
{
    if (stepping == m_replayStepping)
        return;
    m_replayStepping = stepping;
    Q_EMIT replaySteppingChanged();
}

QCoro::Task<> AppModel::stepReplay()
{
    // One step at a time: two overlapping steps would read the same step and skip the next.
    if (!m_state->isDemo || m_replayStep >= DemoReplay::count || m_replayStepping)
        co_return;
    setReplayStepping(true);
    auto stepping = runReplayStep();
    co_await stepping;
    setReplayStepping(false);
}

QCoro::Task<> AppModel::runReplayStep()
{
    if (m_state->phase != ProcessingPhase::active) {
        auto beginning = begin();
        co_await beginning;
        if (!m_state->isDemo || m_state->phase != ProcessingPhase::active)
            co_return;
    }
    const int step = m_replayStep;
    std::vector<Command> script;
    try {
        script = DemoReplay::commands(step, *m_state, engineEnvironment());
    } catch (const EngineError& error) {
        setError(fmt::format("Replay stopped: {}", name(error.kind())));
        stopReplay();
        co_return;
    }
    for (Command& command : script) {
        auto sending = send(std::move(command));
        // The write path has shown why; the counter stays, so the step can be tried again.
        if (!co_await sending)
            co_return;
    }
    if (m_replayStep != step)
        co_return;
    setReplayStep(step + 1);
    auto refreshing = refreshCue(std::nullopt, false);
    co_await refreshing;
}

void AppModel::toggleReplay()
{
    if (m_replayPlaying) {
        stopReplay();
        return;
    }
    setReplayPlaying(true);
    CancelToken token;
    m_playToken = token;
    const std::uint64_t loop = ++m_playLoop;
    launch(playReplay(QPointer<AppModel>(this), std::move(token), loop));
}

QCoro::Task<> AppModel::playReplay(QPointer<AppModel> model, CancelToken token, std::uint64_t loop)
{
    while (model && !token.isCancelled() && model->m_replayStep < DemoReplay::count) {
        auto stepping = model->stepReplay();
        co_await stepping;
        if (!model)
            co_return;
        auto waiting = sleep(*model->m_env.scheduler, replayCadence, token);
        if (!co_await waiting)
            break;
    }
    // A loop that was stopped and replaced by a newer one leaves the newer one's flag alone.
    if (model && model->m_playLoop == loop) {
        model->m_playToken.reset();
        model->setReplayPlaying(false);
    }
}

void AppModel::stopReplay()
{
    if (m_playToken) {
        m_playToken->cancel();
        m_playToken.reset();
        // A loop waiting between steps ends now rather than at its deadline.
        m_env.scheduler->wakeCancelled();
    }
    ++m_playLoop;
    setReplayPlaying(false);
}

} // namespace norvail
