#pragma once

#include "core/clock/clock.h"

#include <atomic>
#include <mutex>
#include <optional>

// The small shared state of one start attempt of the microphone: whether its audio may be
// published, when it was committed, and what a route or device change means for it.
namespace norvail {

class MicrophoneAttempt {
public:
    enum class Action { ignore, fail, restart };

    // A change this soon after a voice-processing commit restarts without voice processing.
    static constexpr double settleWindow = 1.0;

    // `clock` must outlive the attempt.
    MicrophoneAttempt(bool voiceProcessing, const CaptureClock& clock);
    MicrophoneAttempt(const MicrophoneAttempt&) = delete;
    MicrophoneAttempt& operator=(const MicrophoneAttempt&) = delete;

    // What a route, device or configuration change means; callable from any thread. Each
    // attempt decides at most once: after a restart or a failure, changes are ignored.
    Action changed();

    // Commits the start: records now and lets audio through. False, changing nothing, when a
    // change arrived before the commit or the attempt is retired; the start must then fail.
    bool commit();
    // Ends the attempt: nothing more is delivered or decided.
    void retire();

    // Read by the real-time callbacks without the lock.
    [[nodiscard]] bool publishing() const noexcept
    {
        return m_publishing.load(std::memory_order_acquire);
    }
    [[nodiscard]] bool voiceProcessing() const noexcept { return m_voiceProcessing; }
    [[nodiscard]] std::optional<double> committedAt() const;
    [[nodiscard]] bool changedBeforeCommit() const;
    [[nodiscard]] bool restartClaimed() const;
    [[nodiscard]] bool retired() const;

private:
    const bool m_voiceProcessing;
    const CaptureClock& m_clock;
    mutable std::mutex m_lock;
    std::atomic<bool> m_publishing { false };
    std::optional<double> m_committedAt;
    bool m_changedBeforeCommit = false;
    bool m_restartClaimed = false;
    bool m_retired = false;
};

} // namespace norvail
