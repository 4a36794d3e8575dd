#pragma once

#include "core/capture/capture_sources.h"
#include "core/capture/ports.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"

#include <memory>
#include <string_view>

// The capture sources of this system: the sound server's streams behind the capture ports, with
// the one connection opened when the first run needs it.
namespace norvail {

class PulseConnection;
class PulseMeetingStreamFactory;
class PulseMicrophoneBackend;

inline constexpr std::string_view audioServerUnavailablePrefix
    = "The audio server is unavailable: ";

// Plain Linux asks nobody for the microphone.
class SystemMicrophoneAccess final : public MicrophoneAccess {
public:
    [[nodiscard]] MicrophoneAuthorization status() override
    {
        return MicrophoneAuthorization::authorized;
    }
    void request(std::function<void(bool)> done) override { done(true); }
};

// The sound server records all system audio without asking; the consultant chose that scope.
class SystemCaptureAccessGate final : public CaptureAccessGate {
public:
    [[nodiscard]] bool preflight() override { return true; }
    bool request() override { return true; }
};

class PulseCaptureSources final : public CaptureSourceFactory {
public:
    struct Ports {
        ProcessProbe& probe;
        ContentPicker& picker;
        CaptureAccessGate& captureAccess;
        MicrophoneAccess& microphoneAccess;
        Executor& main;
        const CaptureClock& clock;
        IdentifierSource& identifiers;
    };

    explicit PulseCaptureSources(Ports ports);
    ~PulseCaptureSources() override;

    // Both throw "The audio server is unavailable: …" when no sound server answers.
    [[nodiscard]] std::shared_ptr<AudioNativeSource> makeMeetingSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals) override;
    [[nodiscard]] std::shared_ptr<AudioNativeSource> makeMicrophoneSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals) override;

    // The connection, once a run opened it (also for device and route monitors).
    [[nodiscard]] PulseConnection* connection() const noexcept { return m_connection.get(); }

private:
    NativeCaptureSources& sources();

    Ports m_ports;
    std::unique_ptr<PulseConnection> m_connection;
    std::unique_ptr<PulseMeetingStreamFactory> m_meetingStreams;
    std::unique_ptr<PulseMicrophoneBackend> m_microphones;
    std::unique_ptr<NativeCaptureSources> m_sources;
};

} // namespace norvail
