/*
 * Opens the sound-server connection lazily and builds the capture sources on it. `link()` returns
 * the current Link, making a new one when there is none or its connection is no longer ready. Each
 * Link holds one connection plus the factories made on it. Every source is wrapped in a
 * LinkedSource that holds a shared reference to its Link, so a replaced Link lives on until its
 * last source is destroyed.
 */
#include "platform/pulse/pulse_capture_sources.h"

#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_meeting_stream.h"
#include "platform/pulse/pulse_microphone.h"

#include <fmt/format.h>

namespace norvail {

struct PulseCaptureSources::Link {
    // Declared first, so it is closed last.
    std::unique_ptr<PulseConnection> connection;
    std::unique_ptr<PulseMeetingStreamFactory> meetingStreams;
    std::unique_ptr<PulseMicrophoneBackend> microphones;
    // This is built from the two factories above, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<NativeCaptureSources> sources;
};

namespace {

// A source together with the connection it was made on, which stays open until the source is
// gone.
class LinkedSource final : public AudioNativeSource {
public:
    // The Link is held as `shared_ptr<const void>` because the wrapper only keeps it alive and
    // never uses it.
    LinkedSource(std::shared_ptr<const void> link, std::shared_ptr<AudioNativeSource> source)
        : m_link(std::move(link))
        , m_source(std::move(source))
    {
    }

    // Both calls forward unchanged; the wrapper adds only the lifetime of the connection.
    void start(StartDone done) override { m_source->start(std::move(done)); }
    void stop(std::function<void()> done) override { m_source->stop(std::move(done)); }

private:
    // Declared first, so the source goes before its connection.
    std::shared_ptr<const void> m_link;
    std::shared_ptr<AudioNativeSource> m_source;
};

} // namespace

PulseCaptureSources::PulseCaptureSources(Ports ports)
    : m_ports(ports)
{
}

PulseCaptureSources::~PulseCaptureSources() = default;

PulseConnection* PulseCaptureSources::connection() const noexcept
{
    return m_link ? m_link->connection.get() : nullptr;
}

std::shared_ptr<PulseCaptureSources::Link> PulseCaptureSources::link()
{
    // The server went away since: later sources connect afresh, while those made on the old
    // connection keep it until they are gone.
    if (m_link && !m_link->connection->ready())
        m_link.reset();
    // The Link is built completely in a local before it is stored, so a failed connect leaves
    // `m_link` empty and the next call tries again.
    if (!m_link) {
        auto link = std::make_shared<Link>();
        try {
            link->connection = PulseConnection::connect("Norvail");
        } catch (const PulseError& error) {
            // The PulseError becomes a capture error whose text starts with
            // `audioServerUnavailablePrefix`, followed by libpulse's own message.
            throw AudioCaptureError::unavailable(
                fmt::format("{}{}. Check that PulseAudio or PipeWire is running, then start again.",
                    audioServerUnavailablePrefix, error.text()));
        }
        link->meetingStreams = std::make_unique<PulseMeetingStreamFactory>(
            *link->connection, m_ports.probe, m_ports.clock);
        link->microphones = std::make_unique<PulseMicrophoneBackend>(
            *link->connection, m_ports.main, m_ports.clock);
        link->sources = std::make_unique<NativeCaptureSources>(NativeCaptureSources::Ports {
            *link->meetingStreams, *link->microphones, m_ports.probe, m_ports.picker,
            m_ports.captureAccess, m_ports.microphoneAccess, m_ports.main, m_ports.clock });
        m_link = std::move(link);
    }
    return m_link;
}

std::shared_ptr<AudioNativeSource> PulseCaptureSources::makeMeetingSource(
    const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals)
{
    // The source takes its own shared reference to the Link, so its connection outlives it even
    // when a later call replaces `m_link`.
    std::shared_ptr<Link> current = link();
    std::shared_ptr<AudioNativeSource> source
        = current->sources->makeMeetingSource(configuration, std::move(pool), std::move(signals));
    return std::make_shared<LinkedSource>(std::move(current), std::move(source));
}

std::shared_ptr<AudioNativeSource> PulseCaptureSources::makeMicrophoneSource(
    const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals, std::shared_ptr<EchoCancellationSwitch> echo)
{
    std::shared_ptr<Link> current = link();
    std::shared_ptr<AudioNativeSource> source = current->sources->makeMicrophoneSource(
        configuration, std::move(pool), std::move(signals), std::move(echo));
    return std::make_shared<LinkedSource>(std::move(current), std::move(source));
}

} // namespace norvail
