/*
 * Keeps provider keys in memory behind a mutex, counting calls atomically. Two maps carry the
 * state: m_saved says which providers count as saved, and m_keys holds the text, so a provider can
 * be saved without any text. The setters switch on thrown failures that later calls then meet.
 */
#pragma once

#include "core/provider/ai_provider.h"
#include "platform/secrets/provider_key_store.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvail::test {

// Keys in memory. `unavailable` makes every call throw, as a missing Secret Service does;
// `failing` makes only writes throw, as a keyring that refuses does.
class FakeSecretStore final : public ProviderKeyStore {
public:
    bool contains(AIProvider provider) override
    {
        // Counted before the lock and the failure check, so calls that throw count too.
        ++m_calls;
        const std::lock_guard lock(m_mutex);
        if (m_unavailable)
            throw std::runtime_error("unavailable");
        return m_saved.contains(provider);
    }
    void save(std::string_view key, AIProvider provider) override
    {
        ++m_calls;
        const std::lock_guard lock(m_mutex);
        if (m_unavailable || m_failing)
            throw std::runtime_error("refused");
        // Saving an empty key removes the provider altogether.
        if (key.empty()) {
            m_saved.erase(provider);
            m_keys.erase(provider);
        } else {
            m_saved.insert(provider);
            m_keys[provider] = std::string(key);
        }
    }
    std::optional<std::string> read(AIProvider provider) override
    {
        ++m_calls;
        ++m_reads;
        const std::lock_guard lock(m_mutex);
        if (m_unavailable)
            throw std::runtime_error("unavailable");
        if (!m_saved.contains(provider))
            return std::nullopt;
        const auto key = m_keys.find(provider);
        // Saved but without text, as store(provider) leaves it, reads as an empty string instead
        // of nothing.
        return key == m_keys.end() ? std::string() : key->second;
    }
    void store(AIProvider provider)
    {
        const std::lock_guard lock(m_mutex);
        // Marks the provider saved without text: read() then returns "" while key() returns
        // nothing.
        m_saved.insert(provider);
    }
    // Saves `key` as the provider's key ("" is a saved empty key).
    void store(AIProvider provider, std::string key)
    {
        const std::lock_guard lock(m_mutex);
        m_saved.insert(provider);
        m_keys[provider] = std::move(key);
    }
    [[nodiscard]] int reads() const noexcept { return m_reads.load(); }
    void setUnavailable(bool unavailable)
    {
        const std::lock_guard lock(m_mutex);
        m_unavailable = unavailable;
    }
    void setFailing(bool failing)
    {
        const std::lock_guard lock(m_mutex);
        m_failing = failing;
    }
    // The key saved for `provider`, or nothing.
    [[nodiscard]] std::optional<std::string> key(AIProvider provider)
    {
        const std::lock_guard lock(m_mutex);
        // Looks only at m_keys, ignoring m_saved.
        const auto found = m_keys.find(provider);
        if (found == m_keys.end())
            return std::nullopt;
        return found->second;
    }
    [[nodiscard]] int calls() const noexcept { return m_calls.load(); }

private:
    std::mutex m_mutex;
    std::set<AIProvider> m_saved;
    std::map<AIProvider, std::string> m_keys;
    bool m_unavailable = false;
    bool m_failing = false;
    // Atomic so the counts can be read without the mutex.
    std::atomic<int> m_calls = 0;
    std::atomic<int> m_reads = 0;
};

} // namespace norvail::test
