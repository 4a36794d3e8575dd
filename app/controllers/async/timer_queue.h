#pragma once

#include "app/controllers/async/async.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace norvail {

// What a firing does with cancelled timers that asked to be woken: leave them asleep, or wake
// them (a wake-up from sleep does).
enum class CancelledTimers { drop, wake };

// The pending timers of a scheduler, ordered by deadline (equal deadlines in scheduling order),
// on whatever clock the scheduler keeps. Main thread only.
class TimerQueue {
public:
    struct Entry {
        double deadline = 0;
        QPointer<QObject> owner;
        bool hasOwner = false;
        CancelToken token;
        std::function<void()> fire;
        bool wakeOnCancel = false;
    };

    void add(double deadline, QObject* owner, CancelToken token, std::function<void()> fire,
        bool wakeOnCancel)
    {
        m_entries.emplace(Key { deadline, m_order++ },
            Entry { deadline, owner, owner != nullptr, std::move(token), std::move(fire),
                wakeOnCancel });
    }

    // Fires, in deadline order, every entry due at `now`, and with `CancelledTimers::wake` every
    // cancelled one that asked to be woken; drops cancelled and orphaned ones on the way. Entries
    // added by a firing callback wait for the next call. Returns how many fired.
    int fireDue(double now, CancelledTimers cancelledTimers = CancelledTimers::drop)
    {
        std::vector<Entry> ready;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            Entry& entry = it->second;
            const bool due = entry.deadline <= now;
            const bool cancelled = entry.token.isCancelled();
            const bool orphaned = entry.hasOwner && entry.owner.isNull();
            if (orphaned || (cancelled && !entry.wakeOnCancel)) {
                it = m_entries.erase(it);
            } else if (due || (cancelled && cancelledTimers == CancelledTimers::wake)) {
                ready.push_back(std::move(entry));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        int fired = 0;
        for (Entry& entry : ready) {
            if (entry.hasOwner && entry.owner.isNull())
                continue;
            if (entry.token.isCancelled() && !entry.wakeOnCancel)
                continue;
            entry.fire();
            ++fired;
        }
        return fired;
    }

    // The earliest deadline of a live entry, or nothing.
    [[nodiscard]] std::optional<double> nextDeadline() const
    {
        for (const auto& [key, entry] : m_entries) {
            if (!entry.token.isCancelled() || entry.wakeOnCancel)
                return entry.deadline;
        }
        return std::nullopt;
    }
    [[nodiscard]] std::size_t size() const noexcept { return m_entries.size(); }

private:
    struct Key {
        double deadline;
        std::uint64_t order;
        bool operator<(const Key& other) const noexcept
        {
            return deadline != other.deadline ? deadline < other.deadline : order < other.order;
        }
    };
    std::map<Key, Entry> m_entries;
    std::uint64_t m_order = 0;
};

} // namespace norvail
