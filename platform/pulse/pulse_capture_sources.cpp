#include "platform/pulse/pulse_capture_sources.h"

#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_meeting_stream.h"
#include "platform/pulse/pulse_microphone.h"

#include <fmt/format.h>

namespace norvail {

PulseCaptureSources::PulseCaptureSources(Ports ports)
    : m_ports(ports)
{
}

PulseCaptureSources::~PulseCaptureSources()
{
    // Streams made by the factories are gone by now: the runs that own them ended first.
    m_sources.reset();
    m_microphones.reset();
    m_meetingStreams.reset();
    m_connection.reset();
}

NativeCaptureSources& PulseCaptureSources::sources()
{
    if (m_connection && !m_connection->ready()) {
        // The server went away since: connect afresh. Nothing of the old connection is in use,
        // as sources are made only between runs.
        m_sources.reset();
        m_microphones.reset();
        m_meetingStreams.reset();
        m_connection.reset();
    }
    if (!m_connection) {
        try {
            m_connection = PulseConnection::connect("Norvail");
        } catch (const PulseError& error) {
            throw AudioCaptureError::unavailable(
                fmt::format("{}{}. Check that PulseAudio or PipeWire is running, then start again.",
                    audioServerUnavailablePrefix, error.text()));
        }
        m_meetingStreams = std::make_unique<PulseMeetingStreamFactory>(
            *m_connection, m_ports.probe, m_ports.clock);
        m_microphones = std::make_unique<PulseMicrophoneBackend>(
            *m_connection, m_ports.main, m_ports.clock, m_ports.identifiers);
        m_sources = std::make_unique<NativeCaptureSources>(NativeCaptureSources::Ports {
            *m_meetingStreams, *m_microphones, m_ports.probe, m_ports.picker, m_ports.captureAccess,
            m_ports.microphoneAccess, m_ports.main, m_ports.clock });
    }
    return *m_sources;
}

std::shared_ptr<AudioNativeSource> PulseCaptureSources::makeMeetingSource(
    const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals)
{
    return sources().makeMeetingSource(configuration, std::move(pool), std::move(signals));
}

std::shared_ptr<AudioNativeSource> PulseCaptureSources::makeMicrophoneSource(
    const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals)
{
    return sources().makeMicrophoneSource(configuration, std::move(pool), std::move(signals));
}

} // namespace norvail
