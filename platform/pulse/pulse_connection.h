#pragma once

#include "platform/pulse/pulse_facts.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

// The process's one connection to the sound server (PulseAudio, or PipeWire through its
// PulseAudio interface): a threaded main loop, one context and one subscription to sinks,
// sources, playback streams and the server. Every libpulse callback runs on the main-loop thread
// with the main-loop lock held.
namespace norvail {

struct PulseConnectionCallbacks;

// A failed call to the sound server. `code` is libpulse's error number; `text()` names it the
// way `pa_strerror` does.
class PulseError final : public std::exception {
public:
    PulseError(std::string operation, int code);
    [[nodiscard]] const std::string& operation() const noexcept { return m_operation; }
    [[nodiscard]] int code() const noexcept { return m_code; }
    [[nodiscard]] std::string text() const;
    const char* what() const noexcept override;

private:
    std::string m_operation;
    int m_code;
    std::string m_what;
};

// libpulse's description of an error number ("Entity killed", "Timeout", …).
[[nodiscard]] std::string pulseErrorText(int code);

// What a subscription event changed, as far as a listener cares. Change kinds that need a
// comparison (the default devices, a sink's active port, a source's format) are reported only
// when the compared value really changed.
enum class PulseEvent : std::uint32_t {
    defaultSinkChanged = 1u << 0, // the server's default_sink_name
    defaultSourceChanged = 1u << 1, // the server's default_source_name
    sinkPortChanged = 1u << 2, // a sink's active_port
    sourceAdded = 1u << 3,
    sourceRemoved = 1u << 4,
    sourceFormatChanged = 1u << 5, // a source's sample rate or channel count
    sinkInputAdded = 1u << 6,
    sinkInputRemoved = 1u << 7,
    sinkInputChanged = 1u << 8,
};

using PulseEventMask = std::uint32_t;

[[nodiscard]] constexpr PulseEventMask mask(PulseEvent event) noexcept
{
    return static_cast<PulseEventMask>(event);
}
[[nodiscard]] constexpr PulseEventMask operator|(PulseEvent a, PulseEvent b) noexcept
{
    return mask(a) | mask(b);
}

enum class PulseFacility { server, sink, source, sinkInput };

// One reported change: which object (its index, and its name for sinks and sources) and what.
struct PulseChange {
    PulseEvent event = PulseEvent::defaultSinkChanged;
    PulseFacility facility = PulseFacility::server;
    std::uint32_t index = 0;
    std::string name;
};

class PulseConnection {
public:
    using Subscriber = std::function<void(const PulseChange&)>;
    using SubscriptionId = std::uint64_t;

    // How long one synchronous introspection may take before it counts as failed.
    static constexpr std::chrono::milliseconds queryLimit { 1000 };

    // Starts the main loop and connects to the server named by the environment (never spawning
    // one), waits up to `limit` for the context to be ready and reads the first facts. Throws
    // `PulseError` when no server answers in time.
    [[nodiscard]] static std::unique_ptr<PulseConnection> connect(std::string_view clientName,
        std::chrono::milliseconds limit = std::chrono::milliseconds { 3000 });

    // Stops the main loop after disconnecting; subscribers and streams must be gone by then.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // For code that drives libpulse streams on this connection: the main-loop lock must be held
    // (see `PulseLock`) for every call outside a libpulse callback.
    [[nodiscard]] pa_context* context() const noexcept { return m_context; }
    [[nodiscard]] pa_threaded_mainloop* mainloop() const noexcept { return m_mainloop; }
    [[nodiscard]] bool inMainloopThread() const noexcept;
    // Whether the context is still connected and ready.
    [[nodiscard]] bool ready() const;

    // `subscriber` is called on the main-loop thread, with the lock held, for every change.
    // Unsubscribing from any thread returns only once no call of it is running or can start.
    [[nodiscard]] SubscriptionId subscribe(Subscriber subscriber);
    void unsubscribe(SubscriptionId id);

    // Synchronous introspection from any thread but the main loop's, each capped at
    // `queryLimit`. A failure or a time-out gives nothing (an empty list for the list queries).
    [[nodiscard]] std::optional<ServerFacts> serverInfo();
    [[nodiscard]] std::vector<SinkFacts> sinks();
    [[nodiscard]] std::optional<SinkFacts> sinkByName(const std::string& name);
    [[nodiscard]] std::vector<SourceFacts> sources();
    [[nodiscard]] std::optional<SourceFacts> sourceByName(const std::string& name);
    [[nodiscard]] std::vector<SinkInputFacts> sinkInputs();
    // The same list, asked for without waiting: on the main-loop thread only (or with its lock
    // held); `done` runs there later with the list, empty when the server refused.
    void sinkInputsAsync(std::function<void(std::vector<SinkInputFacts>)> done);
    // The output `index` as the connection last heard of it, without asking: on the main-loop
    // thread only (or with its lock held). An answer to a query sent after the server announced
    // the output finds it here.
    [[nodiscard]] std::optional<SinkFacts> knownSink(std::uint32_t index) const;

    [[nodiscard]] std::vector<ModuleFacts> modules();

    // Loads a module; its index, or a `PulseError` naming `operation`.
    [[nodiscard]] std::uint32_t loadModule(
        const std::string& name, const std::string& arguments, const std::string& operation);
    // Unloads a module; failures are ignored, as the module may be gone already.
    void unloadModule(std::uint32_t index);

    // Runs `start` under the main-loop lock; it starts one libpulse operation whose callback
    // must call `finish()`. Waits up to `queryLimit`; false on a time-out or when `start` gives
    // no operation. For the queries above and for stream set-up that waits on the server.
    class Round;
    [[nodiscard]] bool roundTrip(const std::function<pa_operation*(Round&)>& start);

    // With the main-loop lock held (never on its thread): waits until `done()` holds or `limit`
    // passed; true when it held. Callbacks that change what `done` reads must signal the loop.
    [[nodiscard]] bool waitLocked(
        const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Implementation state shared with the C callbacks.
    struct Impl;

private:
    friend struct PulseConnectionCallbacks;
    PulseConnection();
    void dispatch(const PulseChange& change) noexcept;

    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::unique_ptr<Impl> m_impl;
};

// One synchronous round trip in progress; the operation's callback calls `finish()`.
class PulseConnection::Round {
public:
    explicit Round(pa_threaded_mainloop* mainloop) noexcept
        : m_mainloop(mainloop)
    {
    }
    void finish() noexcept;
    [[nodiscard]] bool finished() const noexcept { return m_finished; }
    void* userdata = nullptr; // what the callback fills in
    int error = 0; // a libpulse error number the callback may leave

private:
    pa_threaded_mainloop* m_mainloop;
    bool m_finished = false;
};

// Holds the main-loop lock for a scope. Never taken on the main-loop thread itself.
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* mainloop) noexcept;
    ~PulseLock();
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* m_mainloop;
};

} // namespace norvail
