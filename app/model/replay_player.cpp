#include "app/model/replay_player.h"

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

ReplayPlayer::ReplayPlayer(
    AppModelServices& model, Scheduler& scheduler, EngineEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_environment(environment)
{
}

ReplayPlayer::~ReplayPlayer()
{
    if (m_playToken)
        m_playToken->cancel();
}

void ReplayPlayer::setStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void ReplayPlayer::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
}

void ReplayPlayer::setStepping(bool stepping)
{
    if (stepping == m_stepping)
        return;
    m_stepping = stepping;
    Q_EMIT steppingChanged();
}

QCoro::Task<> ReplayPlayer::stepOnce()
{
    // One step at a time: two overlapping steps would read the same step and skip the next.
    if (!m_model.state()->isDemo || m_step >= DemoReplay::count || m_stepping)
        co_return;
    setStepping(true);
    auto stepping = runStep();
    co_await stepping;
    setStepping(false);
}

QCoro::Task<> ReplayPlayer::runStep()
{
    if (m_model.state()->phase != ProcessingPhase::active) {
        auto beginning = m_model.begin();
        co_await beginning;
        if (!m_model.state()->isDemo || m_model.state()->phase != ProcessingPhase::active)
            co_return;
    }
    const int step = m_step;
    std::vector<Command> script;
    try {
        script = DemoReplay::commands(step, *m_model.state(), m_environment);
    } catch (const EngineError& error) {
        m_model.setError(fmt::format("Replay stopped: {}", name(error.kind())));
        stop();
        co_return;
    }
    for (Command& command : script) {
        auto sending = m_model.send(std::move(command));
        // The write path has shown why; the counter stays, so the step can be tried again.
        if (!co_await sending)
            co_return;
    }
    if (m_step != step)
        co_return;
    setStep(step + 1);
    auto refreshing = m_model.refreshCue(std::nullopt, CueRequest::automatic);
    co_await refreshing;
}

void ReplayPlayer::toggle()
{
    if (m_playing) {
        stop();
        return;
    }
    setPlaying(true);
    CancelToken token;
    m_playToken = token;
    const std::uint64_t loop = ++m_playLoop;
    launch(play(QPointer<ReplayPlayer>(this), std::move(token), loop));
}

QCoro::Task<> ReplayPlayer::play(
    QPointer<ReplayPlayer> player, CancelToken token, std::uint64_t loop)
{
    while (player && !token.isCancelled() && player->m_step < DemoReplay::count) {
        auto stepping = player->stepOnce();
        co_await stepping;
        if (!player)
            co_return;
        auto waiting = sleep(player->m_scheduler, replayCadence, token);
        if (!co_await waiting)
            break;
    }
    // A loop that was stopped and replaced by a newer one leaves the newer one's flag alone.
    if (player && player->m_playLoop == loop) {
        player->m_playToken.reset();
        player->setPlaying(false);
    }
}

void ReplayPlayer::stop()
{
    if (m_playToken) {
        m_playToken->cancel();
        m_playToken.reset();
        // A loop waiting between steps ends now rather than at its deadline.
        m_scheduler.wakeCancelled();
    }
    ++m_playLoop;
    setPlaying(false);
}

} // namespace norvail

#include "moc_replay_player.cpp"
