/*
 * Each save takes a call index, marks itself waiting, wakes any waiter, then blocks on the shared
 * condition variable while the gate is closed. Once released, it either throws for a chosen index
 * or records the state. waitForPendingSave and save meet through m_waiting under the same mutex.
 */
#include "tests/support/fake_opportunity_repository.h"

#include <algorithm>
#include <chrono>

namespace norvail::test {

std::optional<OpportunityState> FakeOpportunityRepository::load()
{
    const std::lock_guard lock(m_mutex);
    // Returns the last successful save, or nothing before the first one succeeds.
    if (m_saves.empty())
        return std::nullopt;
    return m_saves.back();
}

void FakeOpportunityRepository::save(const OpportunityState& state)
{
    std::unique_lock lock(m_mutex);
    // The index is taken before the gate and the failure check, so failed and held calls are
    // counted too.
    const std::size_t call = m_calls++;
    m_waiting = true;
    // Wakes waitForPendingSave, which waits for m_waiting to become true.
    m_changed.notify_all();
    // The mutex is released while waiting, so openGate can take it.
    m_changed.wait(lock, [this] { return !m_gateClosed; });
    m_waiting = false;
    // The failure comes after the gate, so a failing save can still be held; the state is then not
    // recorded.
    if (std::find(m_failing.begin(), m_failing.end(), call) != m_failing.end())
        throw FakeSaveError();
    m_saves.push_back(state);
}

std::vector<OpportunityState> FakeOpportunityRepository::saves() const
{
    const std::lock_guard lock(m_mutex);
    return m_saves;
}

void FakeOpportunityRepository::failSave(std::size_t index)
{
    const std::lock_guard lock(m_mutex);
    m_failing.push_back(index);
}

void FakeOpportunityRepository::closeGate()
{
    const std::lock_guard lock(m_mutex);
    m_gateClosed = true;
}

void FakeOpportunityRepository::openGate()
{
    {
        const std::lock_guard lock(m_mutex);
        m_gateClosed = false;
    }
    // Notified after unlocking, so woken saves do not immediately block on the mutex.
    m_changed.notify_all();
}

bool FakeOpportunityRepository::waitForPendingSave()
{
    std::unique_lock lock(m_mutex);
    // Returns at once if a save is already parked when this is called.
    if (m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_waiting; }))
        return true;
    // On timeout, the gate is opened so a later save cannot park for good.
    m_gateClosed = false;
    m_changed.notify_all();
    return false;
}

} // namespace norvail::test
