#pragma once

#include "core/capture/native_source.h"
#include "core/capture/ports.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"

// The sources a run records from, by its configuration: the process source for the process
// backend, the meeting source (all output, a picked process or a chosen application) for the
// other two, and the microphone.
namespace norvail {

class NativeCaptureSources final : public CaptureSourceFactory {
public:
    // Everything must outlive the factory and the sources it makes.
    struct Ports {
        MeetingStreamFactory& meetingStreams;
        MicrophoneBackend& microphones;
        ProcessProbe& probe;
        ContentPicker& picker;
        CaptureAccessGate& captureAccess;
        MicrophoneAccess& microphoneAccess;
        Executor& main;
        const CaptureClock& clock;
    };

    explicit NativeCaptureSources(Ports ports)
        : m_ports(ports)
    {
    }

    [[nodiscard]] std::shared_ptr<AudioNativeSource> makeMeetingSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals) override;
    [[nodiscard]] std::shared_ptr<AudioNativeSource> makeMicrophoneSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals,
        std::shared_ptr<EchoCancellationSwitch> echo) override;

private:
    Ports m_ports;
};

} // namespace norvail
