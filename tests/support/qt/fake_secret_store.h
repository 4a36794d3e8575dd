#pragma once

#include "core/provider/ai_provider.h"
#include "platform/secrets/provider_key_store.h"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>

namespace norvail::test {

// Keys in memory. `unavailable` makes every call throw, as a missing Secret Service does.
class FakeSecretStore final : public ProviderKeyStore {
public:
    bool contains(AIProvider provider) override
    {
        ++m_calls;
        const std::lock_guard lock(m_mutex);
        if (m_unavailable)
            throw std::runtime_error("unavailable");
        return m_saved.contains(provider);
    }
    void store(AIProvider provider)
    {
        const std::lock_guard lock(m_mutex);
        m_saved.insert(provider);
    }
    void setUnavailable(bool unavailable)
    {
        const std::lock_guard lock(m_mutex);
        m_unavailable = unavailable;
    }
    [[nodiscard]] int calls() const noexcept { return m_calls.load(); }

private:
    std::mutex m_mutex;
    std::set<AIProvider> m_saved;
    bool m_unavailable = false;
    std::atomic<int> m_calls = 0;
};

} // namespace norvail::test
