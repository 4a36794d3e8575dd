#pragma once

#include "platform/pulse/pulse_connection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct pa_stream;

namespace norvail {

// What a record stream tells its owner. Every call runs on the main-loop thread with the lock
// held. `fragment` is the real-time path: it must not allocate, wait or take the main-loop lock.
class PulseStreamHandler {
public:
    virtual ~PulseStreamHandler() = default;
    // One readable fragment of whole frames; `latency` is the stream's signed latency estimate
    // in seconds, when the server has reported one.
    virtual void fragment(
        const void* data, std::size_t bytes, std::optional<double> latency) noexcept = 0;
    // Audio went missing: a hole in the stream or an overflow of its buffer.
    virtual void hole() noexcept = 0;
    // The stream failed after it was ready; `error` is libpulse's error number.
    virtual void failed(int error) noexcept = 0;
    // The server moved the stream to another device.
    virtual void moved() noexcept { }
};

// How to open a record stream. The client format is always float32le, interleaved.
struct PulseRecordOptions {
    std::string streamName;
    std::uint32_t rate = 48'000;
    std::uint8_t channels = 2;
    // The source to record; nothing follows the server's default input.
    std::optional<std::string> device;
    // Record only this playback stream (a sink input) from the monitor in `device`.
    std::optional<std::uint32_t> monitorOfSinkInput;
    bool dontMove = false;
    bool startCorked = false;
    // Frames per fragment the server is asked for; a zeroed request delivers nothing.
    std::uint32_t fragmentFrames = 1'024;
};

// One libpulse record stream. `open` connects and waits until it is ready; `close` (also run
// by the destructor) clears every callback under the main-loop lock before disconnecting, so no
// callback runs once it returns.
class PulseRecordStream {
public:
    PulseRecordStream(PulseConnection& connection, PulseStreamHandler& handler) noexcept;
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    // Throws `PulseError` naming `newOperation` when the stream cannot be made, or
    // `connectOperation` when it does not become ready (failed, or not within the query limit).
    // Called on the main-loop thread it does not wait: a later failure goes to the handler.
    void open(const PulseRecordOptions& options, const std::string& newOperation,
        const std::string& connectOperation);
    // Starts or pauses delivery of a stream opened corked; throws `PulseError` naming
    // `operation` when the server refuses or does not answer in time.
    void cork(bool corked, const std::string& operation);
    // The source the stream records from; empty when it is not connected.
    [[nodiscard]] std::string deviceName() const;
    void close() noexcept;
    [[nodiscard]] bool isOpen() const noexcept { return m_stream != nullptr; }

    // The C callbacks.
    struct Callbacks;

private:
    // With the lock held (or on the main-loop thread) and a stream present.
    void release() noexcept;

    PulseConnection& m_connection;
    PulseStreamHandler& m_handler;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
    bool m_async = false; // opened on the main-loop thread, without waiting
};

} // namespace norvail
