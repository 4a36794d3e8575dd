#pragma once

#include "app/controllers/live_call/capture_port.h"
#include "app/screens/capture/content_picker_dialog.h"
#include "app/screens/live/live_devices.h"
#include "core/capture/strand.h"
#include "core/clock/clock.h"
#include "platform/echo/webrtc_echo_canceller.h"
#include "platform/pulse/process_probe.h"
#include "platform/pulse/pulse_capture_sources.h"
#include "platform/speech/composite_speech_engine.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace norvail {

class PulseConnection;

// Everything a live call records with on this system: the sound server's meeting and microphone
// sources, the process probe, the chooser of the application to record, local speech (the
// built-in English model and the packs installed in the data folder, run by the model-pack
// runtime at `speechRuntime`), the echo canceller and the run's strand. Made on the main thread;
// `main` (the main thread's executor) and `clock` must outlive it, and it must outlive every
// adapter it made.
class SystemCapture {
public:
    SystemCapture(Executor& main, const CaptureClock& clock,
        const std::filesystem::path& dataFolder, const std::filesystem::path& speechRuntime);
    ~SystemCapture();
    SystemCapture(const SystemCapture&) = delete;
    SystemCapture& operator=(const SystemCapture&) = delete;

    // A capture adapter over these sources, for one live call controller.
    [[nodiscard]] std::shared_ptr<CaptureAdapter> makeAdapter();

    // The live call page's monitors and application list on the sound server; while no server
    // answers, they read as the unlisted devices (default microphone, all system audio), and
    // they connect once one does.
    [[nodiscard]] LiveCallDevices devices();

    // Keeps the speech models of a call in `locale` loaded, so that Start listens at once;
    // nothing frees them (a call in progress keeps its own until it ends). Loading and freeing
    // happen on a thread of their own, in the order asked.
    void keepSpeechReady(std::optional<std::string> locale);

private:
    // The connection of the monitors and the chooser's list, opened on first need and again
    // after the server went away (then an earlier version's leftover echo canceller modules are
    // unloaded); null while no sound server answers.
    std::shared_ptr<PulseConnection> connection();

    Executor& m_main;
    const CaptureClock& m_clock;
    CompositeSpeechEngine m_engine;
    SystemProcessProbe m_probe;
    SystemMicrophoneAccess m_microphoneAccess;
    SystemCaptureAccessGate m_captureAccess;
    std::shared_ptr<PulseConnection> m_deviceConnection;
    QtContentPicker m_picker;
    PulseCaptureSources m_sources;
    WebRtcEchoCancellerFactory m_echoCancellers;
    std::optional<std::string> m_speechKept;
    // Loads and frees the kept speech models; its jobs use the engine.
    SerialExecutor m_speechLoader;
    // Last, so that it is joined first: its jobs use everything above.
    Strand m_strand;
};

} // namespace norvail
