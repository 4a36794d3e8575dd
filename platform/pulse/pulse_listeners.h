#pragma once

#include "platform/pulse/pulse_connection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvail {

class Executor;

// An object a listener watches: the server itself (name empty), or a sink or source by name.
// Names, not indices, because a device keeps its name when the server re-creates it.
struct PulseObject {
    PulseFacility facility = PulseFacility::server;
    std::string name;
    friend bool operator==(const PulseObject&, const PulseObject&) = default;
};

// A lock-guarded registry of listener blocks on sound-server objects, fed by the connection's one
// subscription. A block registered for some events of an object runs on `main` each time one of
// those events is reported for it; a server listener hears its events for every object. Nothing
// runs after the block was removed, even when its change was already on its way. Calls to the
// server are never made while the registry's lock is held.
class PulseListeners {
public:
    using Block = std::function<void(const PulseChange&)>;

    PulseListeners(PulseConnection& connection, Executor& main);
    // Unregisters everything, as `removeAll()`.
    ~PulseListeners();
    PulseListeners(const PulseListeners&) = delete;
    PulseListeners& operator=(const PulseListeners&) = delete;

    // Registers `block` for `events` of `object`. False, with nothing registered, when the object
    // does not exist (a sink or source that the server does not know). Not on the main-loop
    // thread: the check is a round trip to the server.
    [[nodiscard]] bool add(const PulseObject& object, PulseEventMask events, Block block);
    // Unregisters and forgets every block of `object`.
    void remove(const PulseObject& object);
    // Unregisters and forgets every block.
    void removeAll();
    [[nodiscard]] std::size_t count() const;

private:
    struct Entry;
    void deliver(const PulseChange& change);

    PulseConnection& m_connection;
    Executor& m_main;
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<Entry>> m_entries;
    PulseConnection::SubscriptionId m_subscription = 0;
};

} // namespace norvail
