/*
 * Wraps a libpulse context running on a threaded main loop. `connect` starts the loop, waits for
 * the context to become ready, subscribes to sink, source, sink-input and server events, and reads
 * a first snapshot into the caches in `Impl`. Change events arrive on the main-loop thread in
 * `PulseConnectionCallbacks::event`. It either reports them at once or issues a follow-up query,
 * whose answer is compared with the cache before `dispatch` calls the subscribers. Queries from
 * other threads go through `roundTrip`, which takes the main-loop lock, starts one operation and
 * waits, at most `queryLimit`, until its callback calls `Round::finish`.
 */
#include "platform/pulse/pulse_connection.h"

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <cassert>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using namespace norvail;

// The message is composed once here, so `what()` can return a pointer that lives as long as the
// exception.
PulseError::PulseError(std::string operation, int code)
    : m_operation(std::move(operation))
    , m_code(code)
    , m_what(fmt::format("{} failed (PulseAudio: {})", m_operation, pulseErrorText(code)))
{
}

std::string PulseError::text() const
{
    return pulseErrorText(m_code);
}

const char* PulseError::what() const noexcept
{
    return m_what.c_str();
}

std::string norvail::pulseErrorText(int code)
{
    // `pa_strerror` may give null for a code it does not know; the code's number is then shown
    // instead.
    const char* text = pa_strerror(code);
    return text != nullptr ? std::string(text) : fmt::format("error {}", code);
}

PulseLock::PulseLock(pa_threaded_mainloop* mainloop) noexcept
    : m_mainloop(mainloop)
{
    // Locking from the loop's own thread would deadlock, because that thread already holds the
    // lock while it runs callbacks.
    assert(!pa_threaded_mainloop_in_thread(mainloop) && "the main-loop thread already holds it");
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseLock::~PulseLock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

void PulseConnection::Round::finish() noexcept
{
    // The flag is set before signalling, so the waiter in `waitWithDeadline`, woken under the same
    // lock, sees the round as finished.
    m_finished = true;
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

namespace {

struct SubscriberEntry {
    PulseConnection::Subscriber call;
    bool active = true; // changed only on the main-loop thread or under its lock
};

// One device query after a change event.
struct IndexRequest {
    PulseConnection::Impl* impl;
    std::uint32_t index;
    // True for a new-object event; `sourceChanged` then reports the source as added.
    bool added;
};

} // namespace

struct PulseConnection::Impl {
    // Set by the constructor, so callbacks that hold only `Impl*` can reach `dispatch`.
    PulseConnection* owner = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    // Subscribers are kept in a list, so `dispatch` calls them in subscription order. They are
    // also kept by id, for `unsubscribe`. Both containers share the same entries.
    std::vector<std::shared_ptr<SubscriberEntry>> subscribers;
    // Ids start at 1 and only grow, so an id is never reused within one connection.
    SubscriptionId nextId = 1;
    std::map<SubscriptionId, std::shared_ptr<SubscriberEntry>> byId;

    // The last facts seen, so that a change event can tell what changed.
    ServerFacts server;
    std::map<std::uint32_t, SinkFacts> sinks;
    std::map<std::uint32_t, SourceFacts> sources;
    // Counts the snapshot queries still unanswered. `connect` sets it to 3 and waits for 0.
    int pendingSnapshot = 0;
    // Device queries under way: each is freed by its last answer, or with the connection when it
    // closes first (libpulse drops the answers of a context that disconnected).
    std::vector<std::unique_ptr<IndexRequest>> requests;
};

// Copies out of libpulse's structures.

static std::string text(const char* value)
{
    // Null becomes the empty string, so the facts never hold a null pointer.
    return value != nullptr ? std::string(value) : "";
}

static std::string property(const pa_proplist* list, const char* key)
{
    return list != nullptr ? text(pa_proplist_gets(list, key)) : std::string();
}

static SinkFacts sinkFacts(const pa_sink_info& info)
{
    SinkFacts facts;
    facts.index = info.index;
    facts.name = text(info.name);
    facts.description = text(info.description);
    facts.monitorSourceName = text(info.monitor_source_name);
    facts.rate = info.sample_spec.rate;
    facts.channels = info.sample_spec.channels;
    if (info.active_port != nullptr) {
        facts.activePortName = text(info.active_port->name);
        // The port type is cast directly from libpulse's value, so PulsePortType's enumerators
        // must follow libpulse's numbering.
        facts.activePortType = static_cast<PulsePortType>(info.active_port->type);
    }
    facts.deviceBus = property(info.proplist, PA_PROP_DEVICE_BUS);
    facts.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    facts.deviceApi = property(info.proplist, PA_PROP_DEVICE_API);
    const std::string driver = text(info.driver);
    // An output counts as AirPlay when any one of three signs is present: a driver name containing
    // "raop", a "raop.ip" property, or a device API of "raop".
    facts.raop = driver.find("raop") != std::string::npos
        || !property(info.proplist, "raop.ip").empty() || facts.deviceApi == "raop";
    return facts;
}

static SourceFacts sourceFacts(const pa_source_info& info)
{
    SourceFacts facts;
    facts.index = info.index;
    facts.name = text(info.name);
    facts.description = text(info.description);
    // A source that monitors no sink leaves `monitorOfSink` unset.
    if (info.monitor_of_sink != PA_INVALID_INDEX)
        facts.monitorOfSink = info.monitor_of_sink;
    facts.valid = info.state != PA_SOURCE_INVALID_STATE;
    facts.rate = info.sample_spec.rate;
    facts.channels = info.sample_spec.channels;
    return facts;
}

static SinkInputFacts sinkInputFacts(const pa_sink_input_info& info)
{
    SinkInputFacts facts;
    facts.index = info.index;
    facts.sink = info.sink;
    facts.corked = info.corked != 0;
    facts.rate = info.sample_spec.rate;
    facts.channels = info.sample_spec.channels;
    facts.applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME);
    // The process id arrives as text. Only a string that parses fully to a value from 1 to
    // INT32_MAX is kept, so "12abc" or "0" leaves `processID` empty.
    const std::string pid = property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (!pid.empty()) {
        char* end = nullptr;
        const long value = std::strtol(pid.c_str(), &end, 10);
        if (end != nullptr && *end == '\0' && value > 0 && value <= INT32_MAX)
            facts.processID = static_cast<std::int32_t>(value);
    }
    return facts;
}

static ModuleFacts moduleFacts(const pa_module_info& info)
{
    return { info.index, text(info.name), text(info.argument) };
}

// Subscription: compare, update the cache, report.

namespace norvail {

// Each callback takes its state from libpulse's `userdata`. Depending on how it was registered,
// that is the `Impl`, an `IndexRequest`, the main loop or a deadline pair.
struct PulseConnectionCallbacks {
    static void report(PulseConnection::Impl* impl, PulseChange change) noexcept
    {
        impl->owner->dispatch(change);
    }

    static IndexRequest* track(PulseConnection::Impl* impl, std::uint32_t index, bool added)
    {
        // `impl->requests` owns the request, so one that is never answered is freed with the
        // connection. libpulse receives only the raw pointer.
        impl->requests.push_back(
            std::make_unique<IndexRequest>(IndexRequest { impl, index, added }));
        return impl->requests.back().get();
    }
    static void release(IndexRequest* request) noexcept
    {
        // Erasing the owning entry frees the request; nothing may use `request` afterwards.
        std::erase_if(request->impl->requests,
            [request](const std::unique_ptr<IndexRequest>& held) { return held.get() == request; });
    }

    static void serverChanged(pa_context*, const pa_server_info* info, void* userdata) noexcept
    {
        auto* impl = static_cast<PulseConnection::Impl*>(userdata);
        // A failed query reports nothing, and the cache keeps its old facts.
        if (info == nullptr)
            return;
        const ServerFacts now { text(info->default_sink_name), text(info->default_source_name) };
        const ServerFacts before = impl->server;
        impl->server = now;
        // Only a real change is reported; a server event that leaves both defaults as they were
        // reports nothing.
        if (now.defaultSinkName != before.defaultSinkName)
            report(impl,
                { PulseEvent::defaultSinkChanged, PulseFacility::server, 0, now.defaultSinkName });
        if (now.defaultSourceName != before.defaultSourceName)
            report(impl,
                { PulseEvent::defaultSourceChanged, PulseFacility::server, 0,
                    now.defaultSourceName });
    }

    static void sinkChanged(pa_context*, const pa_sink_info* info, int eol, void* userdata) noexcept
    {
        auto* request = static_cast<IndexRequest*>(userdata);
        // A non-zero `eol` is the last call for this query, so the request is released here and
        // not touched again.
        if (eol != 0) {
            release(request);
            return;
        }
        if (info == nullptr)
            return;
        auto& sinks = request->impl->sinks;
        SinkFacts facts = sinkFacts(*info);
        const auto found = sinks.find(info->index);
        // A sink seen for the first time is stored without a report. A known sink is reported only
        // when its active port's name or type differs from the cached one.
        const bool portChanged = found != sinks.end()
            && (found->second.activePortName != facts.activePortName
                || found->second.activePortType != facts.activePortType);
        sinks[info->index] = facts;
        if (portChanged)
            report(request->impl,
                { PulseEvent::sinkPortChanged, PulseFacility::sink, info->index, facts.name });
    }

    static void sourceChanged(
        pa_context*, const pa_source_info* info, int eol, void* userdata) noexcept
    {
        auto* request = static_cast<IndexRequest*>(userdata);
        if (eol != 0) {
            release(request);
            return;
        }
        if (info == nullptr)
            return;
        auto& sources = request->impl->sources;
        SourceFacts facts = sourceFacts(*info);
        const auto found = sources.find(info->index);
        const bool known = found != sources.end();
        // Only rate and channel count make a format change; a new description alone is cached
        // without a report.
        const bool formatChanged = known
            && (found->second.rate != facts.rate || found->second.channels != facts.channels);
        sources[info->index] = facts;
        // The server may announce a change of a new source before the source itself.
        if (request->added)
            report(request->impl,
                { PulseEvent::sourceAdded, PulseFacility::source, info->index, facts.name });
        else if (formatChanged)
            report(request->impl,
                { PulseEvent::sourceFormatChanged, PulseFacility::source, info->index,
                    facts.name });
    }

    // Runs on the main-loop thread for every subscribed event. Server events re-read the server
    // info. Sink and source events other than removal query the object by index and compare the
    // answer in `sinkChanged` or `sourceChanged`. Sink-input events are reported directly, with no
    // query.
    static void event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
        void* userdata) noexcept
    {
        auto* impl = static_cast<PulseConnection::Impl*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        pa_operation* operation = nullptr;
        switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SERVER:
            operation = pa_context_get_server_info(context, serverChanged, impl);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK: {
            // A removed sink only leaves the cache; no event is reported for it.
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                impl->sinks.erase(index);
                break;
            }
            IndexRequest* request = track(impl, index, false);
            operation = pa_context_get_sink_info_by_index(context, index, sinkChanged, request);
            // An operation that was never created never calls back, so its request is released
            // here instead.
            if (operation == nullptr)
                release(request);
            break;
        }
        case PA_SUBSCRIPTION_EVENT_SOURCE: {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                const auto found = impl->sources.find(index);
                // A source removed before its facts were cached is still reported, with an empty
                // name.
                std::string name = found != impl->sources.end() ? found->second.name : "";
                if (found != impl->sources.end())
                    impl->sources.erase(found);
                report(impl,
                    { PulseEvent::sourceRemoved, PulseFacility::source, index, std::move(name) });
                break;
            }
            // Only a NEW event marks the request as an addition. A CHANGE event for an unknown
            // source is cached without being reported as added.
            IndexRequest* request = track(impl, index, kind == PA_SUBSCRIPTION_EVENT_NEW);
            operation = pa_context_get_source_info_by_index(context, index, sourceChanged, request);
            if (operation == nullptr)
                release(request);
            break;
        }
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT: {
            // Sink inputs are not cached. NEW maps to added, REMOVE to removed and any other kind
            // to changed, all without a name.
            const PulseEvent what = kind == PA_SUBSCRIPTION_EVENT_NEW ? PulseEvent::sinkInputAdded
                : kind == PA_SUBSCRIPTION_EVENT_REMOVE                ? PulseEvent::sinkInputRemoved
                                                       : PulseEvent::sinkInputChanged;
            report(impl, { what, PulseFacility::sinkInput, index, {} });
            break;
        }
        default:
            break;
        }
        // Dropping this reference does not cancel the query; its callback still runs.
        if (operation != nullptr)
            pa_operation_unref(operation);
    }

    // The first snapshot, read once when the context is ready.
    static void snapshotServer(pa_context*, const pa_server_info* info, void* userdata) noexcept
    {
        auto* impl = static_cast<PulseConnection::Impl*>(userdata);
        if (info != nullptr)
            impl->server = { text(info->default_sink_name), text(info->default_source_name) };
        // This runs even when `info` is null, so a failed query still counts down
        // `pendingSnapshot`.
        snapshotStepDone(impl);
    }
    static void snapshotSink(
        pa_context*, const pa_sink_info* info, int eol, void* userdata) noexcept
    {
        auto* impl = static_cast<PulseConnection::Impl*>(userdata);
        // The end of the list marks the step done once; each item before it only fills the cache.
        if (eol != 0)
            return snapshotStepDone(impl);
        if (info != nullptr)
            impl->sinks[info->index] = sinkFacts(*info);
    }
    static void snapshotSource(
        pa_context*, const pa_source_info* info, int eol, void* userdata) noexcept
    {
        auto* impl = static_cast<PulseConnection::Impl*>(userdata);
        if (eol != 0)
            return snapshotStepDone(impl);
        if (info != nullptr)
            impl->sources[info->index] = sourceFacts(*info);
    }
    static void snapshotStepDone(PulseConnection::Impl* impl) noexcept
    {
        --impl->pendingSnapshot;
        // Wakes `connect`, which waits under the lock for `pendingSnapshot` to reach 0.
        pa_threaded_mainloop_signal(impl->mainloop, 0);
    }

    static void stateChanged(pa_context*, void* userdata) noexcept
    {
        // Only wakes the waiter in `connect`, which then reads the state again itself.
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
    }

    static void deadline(
        pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) noexcept
    {
        auto* expired = static_cast<std::pair<bool, pa_threaded_mainloop*>*>(userdata);
        // The pair lives on the waiter's stack. The waiter frees the timer under the lock before
        // it returns, so this cannot run after the pair is gone.
        expired->first = true;
        pa_threaded_mainloop_signal(expired->second, 0);
    }
};

} // namespace norvail

// Waits under the main-loop lock until `done()` holds or `limit` has passed; true when done.
static bool waitWithDeadline(pa_threaded_mainloop* mainloop, pa_context* context,
    std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    // Checked first, so a condition that already holds needs no timer.
    if (done())
        return true;
    std::pair<bool, pa_threaded_mainloop*> expired { false, mainloop };
    // The limit is converted from milliseconds to microseconds on libpulse's clock; for example,
    // 2000 ms becomes 2 000 000 µs after `pa_rtclock_now()`.
    const auto usec = static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC;
    pa_time_event* timer = pa_context_rttime_new(
        context, pa_rtclock_now() + usec, PulseConnectionCallbacks::deadline, &expired);
    // Each signal from a callback wakes the wait to test `done` again. Without a timer the loop is
    // skipped, and the result only says whether `done` already holds.
    while (!done() && !expired.first && timer != nullptr)
        pa_threaded_mainloop_wait(mainloop);
    if (timer != nullptr)
        pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
    // `done` is evaluated once more, so a condition met just as the deadline fired still counts as
    // done.
    return done();
}

PulseConnection::PulseConnection()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
}

// Any step that fails throws a PulseError, and the unique_ptr then destroys the partly built
// connection.
std::unique_ptr<PulseConnection> PulseConnection::connect(
    std::string_view clientName, std::chrono::milliseconds limit)
{
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    PulseConnection& self = *connection;
    self.m_mainloop = pa_threaded_mainloop_new();
    if (self.m_mainloop == nullptr)
        throw PulseError("Starting the sound-server main loop", PA_ERR_INTERNAL);
    self.m_impl->mainloop = self.m_mainloop;
    const std::string name(clientName);
    self.m_context = pa_context_new(pa_threaded_mainloop_get_api(self.m_mainloop), name.c_str());
    if (self.m_context == nullptr)
        throw PulseError("Connecting to the sound server", PA_ERR_INTERNAL);
    // The state callback only signals the loop, which wakes the wait below at each state change.
    pa_context_set_state_callback(
        self.m_context, PulseConnectionCallbacks::stateChanged, self.m_mainloop);
    // With `PA_CONTEXT_NOAUTOSPAWN` no sound server is started on demand, so connecting fails when
    // none is running.
    if (pa_context_connect(self.m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        throw PulseError("Connecting to the sound server", pa_context_errno(self.m_context));
    if (pa_threaded_mainloop_start(self.m_mainloop) < 0)
        throw PulseError("Starting the sound-server main loop", PA_ERR_INTERNAL);

    // The lock is held from here until `connect` returns, so callbacks run only while
    // `waitWithDeadline` waits.
    PulseLock lock(self.m_mainloop);
    const bool settled = waitWithDeadline(self.m_mainloop, self.m_context, limit, [&] {
        const pa_context_state_t state = pa_context_get_state(self.m_context);
        // The wait ends when the context is ready or has failed or terminated; a time-out shows as
        // `settled` being false.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled || pa_context_get_state(self.m_context) != PA_CONTEXT_READY) {
        // A time-out reports PA_ERR_TIMEOUT. A failed context reports its own error, or connection
        // refused when libpulse records none.
        const int code = settled ? pa_context_errno(self.m_context) : PA_ERR_TIMEOUT;
        throw PulseError(
            "Connecting to the sound server", code != 0 ? code : PA_ERR_CONNECTIONREFUSED);
    }

    // Events are subscribed before the snapshot is read, so a change made while the snapshot is
    // being read still arrives as an event.
    pa_context_set_subscribe_callback(
        self.m_context, PulseConnectionCallbacks::event, self.m_impl.get());
    const auto subscription = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK
        | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT
        | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* operation
        = pa_context_subscribe(self.m_context, subscription, nullptr, nullptr))
        pa_operation_unref(operation);
    Impl* impl = self.m_impl.get();
    // Three queries follow: server, sinks and sources.
    impl->pendingSnapshot = 3;
    for (pa_operation* operation : {
             pa_context_get_server_info(
                 self.m_context, PulseConnectionCallbacks::snapshotServer, impl),
             pa_context_get_sink_info_list(
                 self.m_context, PulseConnectionCallbacks::snapshotSink, impl),
             pa_context_get_source_info_list(
                 self.m_context, PulseConnectionCallbacks::snapshotSource, impl),
         }) {
        // A query that could not start will never call back, so it is counted off at once. For
        // example, if the sink list fails to start, 3 becomes 2 here, and the two remaining
        // answers bring it to 0.
        if (operation == nullptr)
            --impl->pendingSnapshot;
        else
            pa_operation_unref(operation);
    }
    // A snapshot answered late throws, rather than return a connection with half-filled caches.
    if (!waitWithDeadline(
            self.m_mainloop, self.m_context, limit, [&] { return impl->pendingSnapshot <= 0; }))
        throw PulseError("Reading the sound server's devices", PA_ERR_TIMEOUT);
    return connection;
}

PulseConnection::~PulseConnection()
{
    // A connection whose loop was never created has nothing to release.
    if (m_mainloop == nullptr)
        return;
    if (m_context != nullptr) {
        {
            PulseLock lock(m_mainloop);
            // The callbacks are detached under the lock before disconnecting, so no event reaches
            // a connection being destroyed.
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
        // `pa_threaded_mainloop_stop` must be called without the lock, so it comes after the scope
        // above has closed.
        pa_threaded_mainloop_stop(m_mainloop);
        // The context is released only after the loop thread has stopped, so no callback can still
        // be using it.
        pa_context_unref(m_context);
    } else {
        pa_threaded_mainloop_stop(m_mainloop);
    }
    pa_threaded_mainloop_free(m_mainloop);
}

bool PulseConnection::inMainloopThread() const noexcept
{
    return pa_threaded_mainloop_in_thread(m_mainloop) != 0;
}

bool PulseConnection::ready() const
{
    // On the loop's own thread the lock is already held, and locking again would trip PulseLock's
    // assertion.
    if (inMainloopThread())
        return pa_context_get_state(m_context) == PA_CONTEXT_READY;
    PulseLock lock(m_mainloop);
    return pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

PulseConnection::SubscriptionId PulseConnection::subscribe(Subscriber subscriber)
{
    auto entry = std::make_shared<SubscriberEntry>(SubscriberEntry { std::move(subscriber) });
    std::optional<PulseLock> lock;
    // A subscription made from a callback, on the loop thread, must not lock again. Elsewhere the
    // lock keeps the lists from changing during a dispatch.
    if (!inMainloopThread())
        lock.emplace(m_mainloop);
    const SubscriptionId id = m_impl->nextId++;
    m_impl->subscribers.push_back(entry);
    m_impl->byId.emplace(id, entry);
    return id;
}

void PulseConnection::unsubscribe(SubscriptionId id)
{
    std::optional<PulseLock> lock;
    if (!inMainloopThread())
        lock.emplace(m_mainloop);
    const auto found = m_impl->byId.find(id);
    // An unknown or already removed id is ignored, so unsubscribing twice does nothing.
    if (found == m_impl->byId.end())
        return;
    // Marking the entry inactive stops a dispatch already under way from calling it afterwards,
    // since that dispatch iterates a copy of the list.
    found->second->active = false;
    std::erase(m_impl->subscribers, found->second);
    m_impl->byId.erase(found);
}

void PulseConnection::dispatch(const PulseChange& change) noexcept
{
    // A subscriber may unsubscribe itself or another one while being called.
    const auto subscribers = m_impl->subscribers;
    for (const auto& entry : subscribers) {
        if (!entry->active)
            continue;
        try {
            entry->call(change);
        } catch (const std::exception&) {
            // A listener's fault must not unwind into libpulse; the change is lost for it alone.
        }
    }
}

// Waits as `roundTrip` does, for a condition the caller supplies. The caller must already hold the
// main-loop lock.
bool PulseConnection::waitLocked(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return waitWithDeadline(m_mainloop, m_context, limit, done);
}

// `start` sets `round.userdata` and starts one libpulse operation, whose callback must call
// `finish` on the Round. The caller blocks for up to `queryLimit`. The result is false when the
// context is not ready, the operation could not start, or no answer came in time.
bool PulseConnection::roundTrip(const std::function<pa_operation*(Round&)>& start)
{
    assert(!inMainloopThread() && "a round trip from the main-loop thread would never finish");
    PulseLock lock(m_mainloop);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return false;
    // The Round lives on this stack frame, so a time-out cancels the operation below; its callback
    // then cannot write into a Round that is gone.
    Round round(m_mainloop);
    pa_operation* operation = start(round);
    if (operation == nullptr)
        return false;
    const bool done
        = waitWithDeadline(m_mainloop, m_context, queryLimit, [&] { return round.finished(); });
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

// Queries.

namespace {

template <typename Facts> struct ListResult {
    std::vector<Facts> items;
};

template <typename Info, typename Facts, Facts (*convert)(const Info&)>
void collect(pa_context*, const Info* info, int eol, void* userdata) noexcept
{
    auto* round = static_cast<PulseConnection::Round*>(userdata);
    // A negative `eol` marks a failed query. The round still finishes, so the waiter wakes, with
    // `error` set and the items gathered so far kept.
    if (eol != 0) {
        if (eol < 0)
            round->error = PA_ERR_NOENTITY;
        round->finish();
        return;
    }
    if (info == nullptr)
        return;
    // A conversion that throws must not unwind into libpulse, so the item is dropped and `error`
    // is set.
    try {
        static_cast<ListResult<Facts>*>(round->userdata)->items.push_back(convert(*info));
    } catch (const std::exception&) {
        round->error = PA_ERR_INTERNAL;
    }
}

} // namespace

std::optional<ServerFacts> PulseConnection::serverInfo()
{
    std::optional<ServerFacts> result;
    const bool done = roundTrip([&](Round& round) {
        // `result` stays empty when the server answers with null info, even though the round
        // finishes.
        round.userdata = &result;
        return pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* userdata) noexcept {
                auto* r = static_cast<Round*>(userdata);
                if (info != nullptr)
                    *static_cast<std::optional<ServerFacts>*>(r->userdata)
                        = ServerFacts { text(info->default_sink_name),
                              text(info->default_source_name) };
                r->finish();
            },
            &round);
    });
    // A time-out or a query that could not start gives nothing, whatever the callback may have
    // written.
    return done ? result : std::nullopt;
}

// One introspection query answered by a list callback; nothing on failure or time-out.
template <typename Info, typename Facts, Facts (*convert)(const Info&), typename Start>
static std::optional<std::vector<Facts>> listQuery(PulseConnection& connection, const Start& start)
{
    // `collect` adds each converted item to `result.items` through `round.userdata`.
    ListResult<Facts> result;
    const bool done = connection.roundTrip([&](PulseConnection::Round& round) {
        round.userdata = &result;
        return start(collect<Info, Facts, convert>, &round);
    });
    // Items gathered before a time-out are discarded. A query that failed but finished still
    // returns what was collected.
    if (!done)
        return std::nullopt;
    return std::move(result.items);
}

template <typename Facts> static std::optional<Facts> first(std::optional<std::vector<Facts>> items)
{
    // A by-name query answers with at most one item, so an unknown name gives an empty list and
    // therefore nothing.
    if (!items || items->empty())
        return std::nullopt;
    return std::move(items->front());
}

std::vector<SinkFacts> PulseConnection::sinks()
{
    // A failed query and a server with no sinks both give an empty list.
    return listQuery<pa_sink_info, SinkFacts, sinkFacts>(*this, [&](auto callback, void* userdata) {
        return pa_context_get_sink_info_list(m_context, callback, userdata);
    }).value_or(std::vector<SinkFacts> {});
}

std::optional<SinkFacts> PulseConnection::sinkByName(const std::string& name)
{
    return first(
        listQuery<pa_sink_info, SinkFacts, sinkFacts>(*this, [&](auto callback, void* userdata) {
            return pa_context_get_sink_info_by_name(m_context, name.c_str(), callback, userdata);
        }));
}

std::vector<SourceFacts> PulseConnection::sources()
{
    return listQuery<pa_source_info, SourceFacts, sourceFacts>(*this,
        [&](auto callback, void* userdata) {
            return pa_context_get_source_info_list(m_context, callback, userdata);
        })
        .value_or(std::vector<SourceFacts> {});
}

std::optional<SourceFacts> PulseConnection::sourceByName(const std::string& name)
{
    std::optional<SourceFacts> found = first(listQuery<pa_source_info, SourceFacts, sourceFacts>(
        *this, [&](auto callback, void* userdata) {
            return pa_context_get_source_info_by_name(m_context, name.c_str(), callback, userdata);
        }));
    // A source looked up by name is known by its index from now on, also when it goes away
    // before the announcement of its arrival has been answered.
    if (found) {
        // The cache belongs to the loop thread, so it is written under the lock. `try_emplace`
        // leaves facts already cached by an event untouched.
        PulseLock lock(m_mainloop);
        m_impl->sources.try_emplace(found->index, *found);
    }
    return found;
}

std::vector<SinkInputFacts> PulseConnection::sinkInputs()
{
    return listQuery<pa_sink_input_info, SinkInputFacts, sinkInputFacts>(*this,
        [&](auto callback, void* userdata) {
            return pa_context_get_sink_input_info_list(m_context, callback, userdata);
        })
        .value_or(std::vector<SinkInputFacts> {});
}

std::vector<ModuleFacts> PulseConnection::modules()
{
    return listQuery<pa_module_info, ModuleFacts, moduleFacts>(*this,
        [&](auto callback, void* userdata) {
            return pa_context_get_module_info_list(m_context, callback, userdata);
        })
        .value_or(std::vector<ModuleFacts> {});
}

std::uint32_t PulseConnection::loadModule(
    const std::string& name, const std::string& arguments, const std::string& operation)
{
    // The answer leaves the callback through `round.userdata`. `error` is read from the context
    // inside the callback, where it describes this failed load.
    struct Loaded {
        std::uint32_t index = PA_INVALID_INDEX;
        int error = 0;
    } loaded;
    const bool done = roundTrip([&](Round& round) {
        round.userdata = &loaded;
        return pa_context_load_module(
            m_context, name.c_str(), arguments.c_str(),
            [](pa_context* context, std::uint32_t index, void* userdata) noexcept {
                auto* r = static_cast<Round*>(userdata);
                auto* result = static_cast<Loaded*>(r->userdata);
                result->index = index;
                if (index == PA_INVALID_INDEX)
                    result->error = pa_context_errno(context);
                r->finish();
            },
            &round);
    });
    // A time-out throws PA_ERR_TIMEOUT under the caller's operation name. A refused load throws
    // libpulse's error, or module-init-failed when none was recorded.
    if (!done)
        throw PulseError(operation, PA_ERR_TIMEOUT);
    if (loaded.index == PA_INVALID_INDEX)
        throw PulseError(operation, loaded.error != 0 ? loaded.error : PA_ERR_MODINITFAILED);
    return loaded.index;
}

void PulseConnection::unloadModule(std::uint32_t index)
{
    // The result is ignored: an unload that fails or times out is not reported to the caller.
    static_cast<void>(roundTrip([&](Round& round) {
        return pa_context_unload_module(
            m_context, index,
            [](pa_context*, int, void* userdata) noexcept {
                static_cast<Round*>(userdata)->finish();
            },
            &round);
    }));
}

namespace {

// Lives on the heap until the last callback of its query, gathering items across calls.
struct AsyncSinkInputs {
    std::function<void(std::vector<SinkInputFacts>)> done;
    std::vector<SinkInputFacts> items;
};

} // namespace

// Answers from the cache alone, without a round trip and without taking the lock.
std::optional<SinkFacts> PulseConnection::knownSink(std::uint32_t index) const
{
    const auto found = m_impl->sinks.find(index);
    if (found == m_impl->sinks.end())
        return std::nullopt;
    return found->second;
}

// Does not wait. `done` runs later on the main-loop thread with the list, or with an empty list
// when the query failed.
void PulseConnection::sinkInputsAsync(std::function<void(std::vector<SinkInputFacts>)> done)
{
    auto request = std::make_unique<AsyncSinkInputs>();
    request->done = std::move(done);
    pa_operation* operation = pa_context_get_sink_input_info_list(
        m_context,
        [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) noexcept {
            auto* pending = static_cast<AsyncSinkInputs*>(userdata);
            if (eol == 0) {
                if (info != nullptr) {
                    try {
                        pending->items.push_back(sinkInputFacts(*info));
                    } catch (const std::exception&) {
                        // Out of memory: the list ends short, as a refused one would.
                    }
                }
                return;
            }
            // The last call takes ownership back, so the request is freed after `done` whatever
            // `done` does.
            const std::unique_ptr<AsyncSinkInputs> owned(pending);
            try {
                owned->done(eol < 0 ? std::vector<SinkInputFacts> {} : std::move(owned->items));
            } catch (const std::exception&) {
                // The receiver's fault must not unwind into libpulse.
            }
        },
        request.get());
    // The query never started: the unique_ptr still owns the request and frees it, and `done` is
    // never called.
    if (operation == nullptr)
        return;
    // From here libpulse's final callback owns the request.
    static_cast<void>(request.release());
    pa_operation_unref(operation);
}
