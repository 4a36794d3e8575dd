#pragma once

#include "app/controllers/app_model_services.h"
#include "app/controllers/async/async.h"
#include "core/engine/opportunity_engine.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace norvail {

// The demo's scripted replay: the next step, one step at a time on request, or every step in
// turn with a pause between them. Steps go through the model's write path like any other
// command. Main thread only.
class ReplayPlayer final : public QObject {
    Q_OBJECT
public:
    // `model` and `scheduler` must outlive the player.
    ReplayPlayer(AppModelServices& model, Scheduler& scheduler, EngineEnvironment environment,
        QObject* parent = nullptr);
    // Ends a running loop's wait, so the loop finishes.
    ~ReplayPlayer() override;

    // The next step to run.
    [[nodiscard]] int step() const { return m_step; }
    void setStep(int step);
    [[nodiscard]] bool playing() const { return m_playing; }
    // A step is running; a second one is refused meanwhile.
    [[nodiscard]] bool stepping() const { return m_stepping; }

    QCoro::Task<> stepOnce();
    // Starts the automatic replay, or stops it when it runs.
    void toggle();
    void stop();

Q_SIGNALS:
    void stepChanged();
    void playingChanged();
    void steppingChanged();

private:
    void setPlaying(bool playing);
    void setStepping(bool stepping);
    QCoro::Task<> runStep();
    // The automatic replay's loop; it holds the player only through `player`.
    static QCoro::Task<> play(QPointer<ReplayPlayer> player, CancelToken token, std::uint64_t loop);

    AppModelServices& m_model;
    Scheduler& m_scheduler;
    EngineEnvironment m_environment;
    int m_step = 0;
    bool m_playing = false;
    bool m_stepping = false;
    // The running loop's token and number.
    std::optional<CancelToken> m_playToken;
    std::uint64_t m_playLoop = 0;
};

} // namespace norvail
