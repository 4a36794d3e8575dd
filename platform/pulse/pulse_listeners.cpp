/*
 * Keeps listener entries in a mutex-guarded vector of shared pointers, fed by one connection
 * subscription that calls `deliver`. `deliver` picks the matching entries under the lock and posts
 * each block to the main executor. Removal takes entries out under the lock, then clears their
 * `live` flag. Each posted task checks that flag first, so a block removed while its change is
 * queued never runs.
 */
#include "platform/pulse/pulse_listeners.h"

#include "core/concurrency/executor.h"

#include <atomic>

using namespace norvail;

struct PulseListeners::Entry {
    PulseObject object;
    PulseEventMask events = 0;
    Block block;
    // Cleared only after the entry has left the vector; posted tasks read it with acquire to skip
    // removed blocks.
    std::atomic<bool> live { true };
};

PulseListeners::PulseListeners(PulseConnection& connection, Executor& main)
    : m_connection(connection)
    , m_main(main)
{
    m_subscription = m_connection.subscribe([this](const PulseChange& change) { deliver(change); });
}

PulseListeners::~PulseListeners()
{
    // Unsubscribing first: once it returns, `deliver` cannot run on a half-destroyed registry.
    m_connection.unsubscribe(m_subscription);
    // Any change already posted to `main` still holds its entry, so clearing the flags here stops
    // those blocks too.
    removeAll();
}

bool PulseListeners::add(const PulseObject& object, PulseEventMask events, Block block)
{
    switch (object.facility) {
    case PulseFacility::server:
        break;
    case PulseFacility::sink:
        if (!m_connection.sinkByName(object.name))
            return false;
        break;
    case PulseFacility::source:
        if (!m_connection.sourceByName(object.name))
            return false;
        break;
    case PulseFacility::sinkInput:
        return false; // playback streams are watched by index through the connection itself
    }
    auto entry = std::make_shared<Entry>();
    entry->object = object;
    entry->events = events;
    entry->block = std::move(block);
    // Taken only after the server lookups above, so no server round trip happens under the lock.
    const std::lock_guard lock(m_lock);
    m_entries.push_back(std::move(entry));
    return true;
}

void PulseListeners::remove(const PulseObject& object)
{
    // Each entry equal to `object` goes, duplicates included; their flags are cleared outside the
    // lock.
    std::vector<std::shared_ptr<Entry>> removed;
    {
        const std::lock_guard lock(m_lock);
        std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& entry) {
            if (entry->object != object)
                return false;
            removed.push_back(entry);
            return true;
        });
    }
    for (const auto& entry : removed)
        entry->live.store(false, std::memory_order_release);
}

void PulseListeners::removeAll()
{
    std::vector<std::shared_ptr<Entry>> removed;
    {
        const std::lock_guard lock(m_lock);
        removed.swap(m_entries);
    }
    for (const auto& entry : removed)
        entry->live.store(false, std::memory_order_release);
}

std::size_t PulseListeners::count() const
{
    const std::lock_guard lock(m_lock);
    return m_entries.size();
}

static bool matches(const PulseObject& object, const PulseChange& change) noexcept
{
    // A server listener matches every change, whatever its facility or name.
    if (object.facility == PulseFacility::server)
        return true;
    return object.facility == change.facility && object.name == change.name;
}

void PulseListeners::deliver(const PulseChange& change)
{
    // Copies taken under the lock keep each entry alive until its posted task has run, even after
    // removal.
    std::vector<std::shared_ptr<Entry>> due;
    {
        const std::lock_guard lock(m_lock);
        for (const auto& entry : m_entries) {
            if ((entry->events & mask(change.event)) != 0 && matches(entry->object, change))
                due.push_back(entry);
        }
    }
    for (auto& entry : due) {
        m_main.post([entry = std::move(entry), change] {
            if (entry->live.load(std::memory_order_acquire))
                entry->block(change);
        });
    }
}
