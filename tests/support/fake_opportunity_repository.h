#pragma once

#include "core/storage/opportunity_repository.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace norvail::test {

// The failure a `FakeOpportunityRepository` throws when told to.
class FakeSaveError final : public std::runtime_error {
public:
    FakeSaveError()
        : std::runtime_error("the disk is full")
    {
    }
};

// An in-memory repository that records every save in order, can fail chosen saves, and can hold
// saves at a gate so a test sees what happens while one is pending. Thread-safe.
class FakeOpportunityRepository final : public OpportunityRepository {
public:
    [[nodiscard]] std::optional<OpportunityState> load() override;
    void save(const OpportunityState& state) override;

    // Saves made, in order (failed ones excluded).
    [[nodiscard]] std::vector<OpportunityState> saves() const;
    // The `index`-th call of save (counting from 0, failed calls included) throws `FakeSaveError`.
    void failSave(std::size_t index);

    // While closed, save waits inside the call; `waitForPendingSave` returns true once one is
    // waiting, or false after a minute without one, when it opens the gate so nothing stays
    // parked behind it.
    void closeGate();
    void openGate();
    [[nodiscard]] bool waitForPendingSave();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<OpportunityState> m_saves;
    std::vector<std::size_t> m_failing;
    std::size_t m_calls = 0;
    bool m_gateClosed = false;
    bool m_waiting = false;
};

} // namespace norvail::test
