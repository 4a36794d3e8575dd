#pragma once

#include <map>
#include <mutex>
#include <string>

// Reference-counted reservations of a locale's models: the first reservation owns them.
namespace norvail {

class SpeechReservations {
public:
    // True for the first reservation of the locale.
    bool reserve(const std::string& locale)
    {
        std::lock_guard lock(m_lock);
        return ++m_counts[locale] == 1;
    }
    void release(const std::string& locale)
    {
        std::lock_guard lock(m_lock);
        const auto found = m_counts.find(locale);
        if (found != m_counts.end() && --found->second <= 0) {
            m_counts.erase(found);
        }
    }
    [[nodiscard]] int count(const std::string& locale)
    {
        std::lock_guard lock(m_lock);
        const auto found = m_counts.find(locale);
        return found == m_counts.end() ? 0 : found->second;
    }

private:
    std::mutex m_lock;
    std::map<std::string, int> m_counts;
};

} // namespace norvail
