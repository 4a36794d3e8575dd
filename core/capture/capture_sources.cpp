/*
 * Builds the meeting and microphone sources for a run from its configuration. Each source gets the
 * shared packet pool and signals, plus the subset of the factory's ports it needs.
 */
#include "core/capture/capture_sources.h"

#include "core/capture/meeting_source.h"
#include "core/capture/microphone_source.h"

namespace norvail {

std::shared_ptr<AudioNativeSource> NativeCaptureSources::makeMeetingSource(
    const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals)
{
    // The process backend gets the process source with only the stream factory and the probe;
    // every other backend falls through to the meeting source.
    if (configuration.backend == CaptureBackend::process)
        return std::make_shared<AudioProcessSource>(configuration.processID, std::move(pool),
            std::move(signals), m_ports.meetingStreams, m_ports.probe);
    // Only the selected-application backend brings its chosen application.
    std::optional<AudioApplicationSelection> selection;
    // The default-output backend passes no selection, so a chosen application left in the
    // configuration is ignored there.
    if (configuration.backend == CaptureBackend::selectedApplication)
        selection = configuration.selectedApplication;
    return std::make_shared<PulseMeetingSource>(configuration.processID, std::move(pool),
        std::move(signals), std::move(selection),
        PulseMeetingSource::Ports { m_ports.meetingStreams, m_ports.probe, m_ports.picker,
            m_ports.captureAccess, m_ports.main, m_ports.clock });
}

std::shared_ptr<AudioNativeSource> NativeCaptureSources::makeMicrophoneSource(
    const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals, std::shared_ptr<EchoCancellationSwitch> echo)
{
    // The microphone source is built the same way for every backend, with the echo-cancellation
    // flag, the optional device UID and the shared echo switch.
    return std::make_shared<AudioMicrophoneSource>(std::move(pool), std::move(signals),
        configuration.echoCancellation, configuration.microphoneDeviceUID, std::move(echo),
        AudioMicrophoneSource::Ports {
            m_ports.microphones, m_ports.microphoneAccess, m_ports.main, m_ports.clock });
}

} // namespace norvail
