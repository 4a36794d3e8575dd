#pragma once

#include "core/capture/capture_sources.h"
#include "core/capture/ports.h"
#include "core/clock/clock.h"
#include "core/concurrency/executor.h"

#include <memory>
#include <string_view>

// The capture sources of this system: the sound server's streams behind the capture ports, with
// the connection opened when the first run needs it. Every source keeps the connection it was
// made on alive, so a reconnection never pulls it away from a source still in use.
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
    };

    explicit PulseCaptureSources(Ports ports);
    ~PulseCaptureSources() override;

    // Both throw "The audio server is unavailable: …" when no sound server answers.
    [[nodiscard]] std::shared_ptr<AudioNativeSource> makeMeetingSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals) override;
    [[nodiscard]] std::shared_ptr<AudioNativeSource> makeMicrophoneSource(
        const CaptureConfiguration& configuration, std::shared_ptr<AudioPacketPool> pool,
        std::shared_ptr<AudioSourceSignals> signals,
        std::shared_ptr<EchoCancellationSwitch> echo) override;

    // The connection new sources are made on; null until a run opened one.
    [[nodiscard]] PulseConnection* connection() const noexcept;

private:
    // One connection and what is made on it.
    struct Link;

    std::shared_ptr<Link> link();

    Ports m_ports;
    std::shared_ptr<Link> m_link;
};

} // namespace norvail
