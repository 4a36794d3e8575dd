/*
 * Wraps one libpulse record stream and hands what its callbacks see (audio, holes, moves and
 * failures) to a PulseStreamHandler. `open` builds and connects the stream: off the main-loop
 * thread it waits under the lock until the stream is ready, and on that thread it returns at once.
 * `cork` starts or pauses delivery through a connection round trip, and `close` and `release`
 * detach every callback before they drop the stream. The `m_ready` and `m_async` flags are set in
 * `open` and in the state callback. They decide whether a failure goes to the handler or is thrown
 * by `open`.
 */
#include "platform/pulse/pulse_record_stream.h"

#include <pulse/pulseaudio.h>

#include <optional>

using namespace norvail;

// Static trampolines handed to libpulse. Each gets the PulseRecordStream back through `userdata`,
// except `corked`, which gets the round.
struct PulseRecordStream::Callbacks {
    static void read(pa_stream* stream, std::size_t, void* userdata) noexcept
    {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        // Drains everything readable in one call, one peeked fragment per pass.
        while (pa_stream_readable_size(stream) > 0) {
            // Read afresh for each fragment: the latency of a record stream counts what the
            // client has not read yet, so it shrinks by every fragment dropped before.
            std::optional<double> latency;
            pa_usec_t usec = 0;
            int negative = 0;
            // When this call fails, the fragment goes out with no latency.
            if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
                const double seconds = static_cast<double>(usec) / 1e6;
                latency = negative != 0 ? -seconds : seconds;
            }
            const void* data = nullptr;
            std::size_t bytes = 0;
            // On a failed peek, or when there is nothing to read, the loop stops without dropping
            // anything.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A null pointer with a nonzero size marks a hole. It must still be dropped like
            // audio, or the next peek would return it again.
            if (data == nullptr)
                self->m_handler.hole();
            else
                self->m_handler.fragment(data, bytes, latency);
            pa_stream_drop(stream);
        }
    }

    static void state(pa_stream* stream, void* userdata) noexcept
    {
        auto* self = static_cast<PulseRecordStream*>(userdata);
        const pa_stream_state_t now = pa_stream_get_state(stream);
        if (now == PA_STREAM_READY)
            self->m_ready = true;
        // A failure during a waiting `open` is thrown by `open` itself. The handler therefore
        // hears only of failures after readiness, or of streams opened without waiting.
        if (now == PA_STREAM_FAILED && (self->m_ready || self->m_async))
            self->m_handler.failed(pa_context_errno(pa_stream_get_context(stream)));
        // Wakes the `waitLocked` in `open`, which checks the state again on each signal.
        pa_threaded_mainloop_signal(self->m_connection.mainloop(), 0);
    }

    static void overflow(pa_stream*, void* userdata) noexcept
    {
        static_cast<PulseRecordStream*>(userdata)->m_handler.hole();
    }

    static void moved(pa_stream*, void* userdata) noexcept
    {
        static_cast<PulseRecordStream*>(userdata)->m_handler.moved();
    }

    static void corked(pa_stream* stream, int success, void* userdata) noexcept
    {
        auto* round = static_cast<PulseConnection::Round*>(userdata);
        // A refused cork leaves the server's error number in the int that `cork` placed in
        // `round->userdata`.
        if (success == 0)
            *static_cast<int*>(round->userdata) = pa_context_errno(pa_stream_get_context(stream));
        round->finish();
    }
};

PulseRecordStream::PulseRecordStream(
    PulseConnection& connection, PulseStreamHandler& handler) noexcept
    : m_connection(connection)
    , m_handler(handler)
{
}

PulseRecordStream::~PulseRecordStream()
{
    close();
}

void PulseRecordStream::open(const PulseRecordOptions& options, const std::string& newOperation,
    const std::string& connectOperation)
{
    // Any earlier stream is released first, so reopening replaces it.
    close();
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, options.rate, options.channels };
    pa_channel_map map;
    if (pa_channel_map_init_auto(&map, options.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr
        || !pa_sample_spec_valid(&spec))
        throw PulseError(newOperation, PA_ERR_INVALID);

    // On the main-loop thread (a re-attach from a callback) nothing can be waited for: the
    // stream reports its failure later, through the handler.
    const bool async = m_connection.inMainloopThread();
    std::optional<PulseLock> lock;
    if (!async)
        lock.emplace(m_connection.mainloop());
    pa_context* context = m_connection.context();
    m_stream = pa_stream_new(context, options.streamName.c_str(), &spec, &map);
    if (m_stream == nullptr)
        throw PulseError(newOperation, pa_context_errno(context));
    // Both flags are reset before the callbacks are installed, because the state callback reads
    // them.
    m_ready = false;
    m_async = async;
    pa_stream_set_state_callback(m_stream, Callbacks::state, this);
    pa_stream_set_read_callback(m_stream, Callbacks::read, this);
    pa_stream_set_overflow_callback(m_stream, Callbacks::overflow, this);
    pa_stream_set_moved_callback(m_stream, Callbacks::moved, this);
    // This failure comes before connecting, so the stream is only unreferenced and not released.
    if (options.monitorOfSinkInput
        && pa_stream_set_monitor_stream(m_stream, *options.monitorOfSinkInput) < 0) {
        const int error = pa_context_errno(context);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        throw PulseError(newOperation, error);
    }

    // Every field but the fragment size is left to the server.
    pa_buffer_attr attr;
    // -1 asks the server for its default value of each field.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // For example, 1,024 frames of two float32 channels give 1,024 × 8 = 8,192 bytes per fragment.
    attr.fragsize = options.fragmentFrames * static_cast<std::uint32_t>(pa_frame_size(&spec));
    // ADJUST_LATENCY lets the fragment size set the server-side buffering. The timing flags keep
    // `pa_stream_get_latency` answerable in the read callback.
    int flags
        = PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
    if (options.dontMove)
        flags |= PA_STREAM_DONT_MOVE;
    if (options.startCorked)
        flags |= PA_STREAM_START_CORKED;
    // A null device name lets the server pick its default input.
    const char* device = options.device ? options.device->c_str() : nullptr;
    int error = 0;
    if (pa_stream_connect_record(m_stream, device, &attr, static_cast<pa_stream_flags_t>(flags))
        < 0) {
        error = pa_context_errno(context);
    } else if (!async) {
        // Waits until the stream is ready or is no longer good (failed or terminated), for at most
        // the query limit.
        const bool settled = m_connection.waitLocked(
            [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) || m_ready; },
            PulseConnection::queryLimit);
        if (!settled)
            error = PA_ERR_TIMEOUT;
        else if (!m_ready)
            error = pa_context_errno(context);
    }
    if (error == 0)
        return;
    // Clears the callbacks, so the failed stream cannot reach the handler afterwards.
    release();
    throw PulseError(connectOperation, error != 0 ? error : PA_ERR_UNKNOWN);
}

void PulseRecordStream::cork(bool corked, const std::string& operation)
{
    int refused = 0;
    bool open = true;
    // The stream is checked inside the round, where the cork is issued, not before it.
    const bool done = m_connection.roundTrip([&](PulseConnection::Round& round) -> pa_operation* {
        open = m_stream != nullptr;
        if (!open)
            return nullptr;
        round.userdata = &refused;
        pa_operation* started = pa_stream_cork(m_stream, corked ? 1 : 0, Callbacks::corked, &round);
        // Refused at once (a stream that failed meanwhile): the context holds the reason.
        if (started == nullptr)
            refused = pa_context_errno(m_connection.context());
        return started;
    });
    // The checks run from most to least specific: a closed stream first, then the server's own
    // reason, and only then a timeout.
    if (!open)
        throw PulseError(operation, PA_ERR_BADSTATE);
    if (refused != 0)
        throw PulseError(operation, refused);
    if (!done)
        throw PulseError(operation, PA_ERR_TIMEOUT);
}

std::string PulseRecordStream::deviceName() const
{
    PulseLock lock(m_connection.mainloop());
    // Until the stream is ready its device is not known, so an empty text is returned.
    if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return {};
    const char* name = pa_stream_get_device_name(m_stream);
    return name != nullptr ? std::string(name) : std::string();
}

void PulseRecordStream::close() noexcept
{
    if (m_stream == nullptr)
        return;
    std::optional<PulseLock> lock;
    // Callbacks already run with the lock held, so the lock is taken only off the main-loop
    // thread.
    if (!m_connection.inMainloopThread())
        lock.emplace(m_connection.mainloop());
    release();
}

void PulseRecordStream::release() noexcept
{
    // Callbacks first: once they are cleared, nothing the handler owns is touched again.
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    // Disconnecting moves the stream to its terminated state. With the state callback already
    // cleared, that change reaches no handler.
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    // With the pointer cleared, `isOpen` reports false, and a later `open` starts from an unready
    // state.
    m_ready = false;
}
