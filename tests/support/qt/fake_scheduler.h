#pragma once

#include "app/controllers/async/async.h"
#include "app/controllers/async/timer_queue.h"
#include "tests/support/fake_clock.h"

#include <chrono>
#include <vector>

namespace norvail::test {

// A scheduler on virtual time: nothing fires until the test advances it. Advancing fires every
// due timer in deadline order, each at its own deadline, and moves the fake clocks it was given
// by the same amount.
class FakeScheduler final : public Scheduler {
public:
    void schedule(Duration delay, QObject* owner, CancelToken token, std::function<void()> fire,
        bool wakeOnCancel = false) override;
    void wakeCancelled() override;

    // Moves time forward by `seconds`; returns how many timers fired.
    int advance(double seconds);
    // Clocks moved together with the scheduler's time.
    void follow(FakeWallClock& clock) { m_wallClocks.push_back(&clock); }
    void follow(FakeCaptureClock& clock) { m_captureClocks.push_back(&clock); }

    [[nodiscard]] double now() const noexcept { return m_now; }
    [[nodiscard]] std::size_t pending() const noexcept { return m_queue.size(); }

private:
    void moveTo(double time);

    TimerQueue m_queue;
    double m_now = 0;
    std::vector<FakeWallClock*> m_wallClocks;
    std::vector<FakeCaptureClock*> m_captureClocks;
};

} // namespace norvail::test
