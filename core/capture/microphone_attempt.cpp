/*
 * Keeps every decision of one microphone start attempt under one mutex, while the atomic
 * publishing flag lets real-time callbacks read it without that lock. commit() records the start
 * time and opens publishing; changed() closes publishing and then picks ignore, restart or fail;
 * retire() shuts it for good.
 */
#include "core/capture/microphone_attempt.h"

namespace norvail {

MicrophoneAttempt::MicrophoneAttempt(bool voiceProcessing, const CaptureClock& clock)
    : m_voiceProcessing(voiceProcessing)
    , m_clock(clock)
{
}

MicrophoneAttempt::Action MicrophoneAttempt::changed()
{
    const std::lock_guard lock(m_lock);
    if (m_retired || m_restartClaimed)
        return Action::ignore;
    // Publishing stops before any decision is made, so even a change that is ignored keeps further
    // audio out of the pool.
    m_publishing.store(false, std::memory_order_release);
    if (!m_committedAt) {
        // A change before the commit is only remembered here; commit() then returns false and the
        // start fails.
        m_changedBeforeCommit = true;
        return Action::ignore;
    }
    // Example: committed at 10.0 with voice processing, a change at 10.8 gives 0.8 ≤ 1.0 and
    // claims a restart; a change at 11.2, or any change without voice processing, retires the
    // attempt with a failure.
    if (m_voiceProcessing && m_clock.now() - *m_committedAt <= settleWindow) {
        m_restartClaimed = true;
        return Action::restart;
    }
    m_retired = true;
    return Action::fail;
}

bool MicrophoneAttempt::commit()
{
    const std::lock_guard lock(m_lock);
    if (m_changedBeforeCommit || m_retired || m_restartClaimed)
        return false;
    m_committedAt = m_clock.now();
    m_publishing.store(true, std::memory_order_release);
    return true;
}

void MicrophoneAttempt::retire()
{
    const std::lock_guard lock(m_lock);
    m_retired = true;
    m_publishing.store(false, std::memory_order_release);
}

std::optional<double> MicrophoneAttempt::committedAt() const
{
    const std::lock_guard lock(m_lock);
    return m_committedAt;
}

bool MicrophoneAttempt::changedBeforeCommit() const
{
    const std::lock_guard lock(m_lock);
    return m_changedBeforeCommit;
}

bool MicrophoneAttempt::restartClaimed() const
{
    const std::lock_guard lock(m_lock);
    return m_restartClaimed;
}

bool MicrophoneAttempt::retired() const
{
    const std::lock_guard lock(m_lock);
    return m_retired;
}

} // namespace norvail
