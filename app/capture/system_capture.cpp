/*
 * Builds and holds the capture pieces a live call uses on this system, and hands them to each
 * adapter it makes. The constructor wires the speech engine, process probe, application picker and
 * capture sources. The picker and the device list both reach the sound server through
 * connection(), which reconnects lazily and yields null while no server answers. keepSpeechReady
 * posts model loading and freeing to its own serial executor and skips a repeat of the locale last
 * asked.
 */
#include "app/capture/system_capture.h"

#include "app/controllers/live_call/system_capture_adapter.h"
#include "app/screens/live/pulse/pulse_call_devices.h"
#include "platform/pulse/leftover_echo_modules.h"
#include "platform/pulse/playing_applications.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/speech/model_memory.h"
#include "platform/speech/model_pack_engine.h"
#include "platform/speech/pocket_sphinx_engine.h"
#include "platform/speech/vosk_runtime.h"

#include <exception>

namespace norvail {

SystemCapture::SystemCapture(Executor& main, const CaptureClock& clock,
    const std::filesystem::path& dataFolder, const std::filesystem::path& speechRuntime)
    : m_main(main)
    , m_clock(clock)
    , m_engine(std::make_shared<PocketSphinxEngine>(),
          std::make_shared<ModelPackEngine>(
              ModelPackEngine::defaultModelsFolder(dataFolder), VoskRuntime::load(speechRuntime)))
    , m_probe(main)
    , m_picker([this]() -> std::vector<PlayingApplication> {
        // With no sound server the picker shows an empty list instead of failing.
        const std::shared_ptr<PulseConnection> listing = connection();
        if (!listing)
            return {};
        return playingApplications(*listing, m_probe.ownProcessID());
    })
    , m_sources({ m_probe, m_picker, m_captureAccess, m_microphoneAccess, main, clock })
{
    returnLargeBlocksToTheSystem();
}

SystemCapture::~SystemCapture() = default;

std::shared_ptr<CaptureAdapter> SystemCapture::makeAdapter()
{
    // Every adapter shares the same strand, engine, sources and echo canceller factory; the
    // factory goes by address.
    return std::make_shared<SystemCaptureAdapter>(AudioCaptureAdapter::Ports { m_main, m_strand,
        m_clock, m_engine, m_microphoneAccess, m_probe, m_sources, &m_echoCancellers });
}

std::shared_ptr<PulseConnection> SystemCapture::connection()
{
    // A server that went away (restarted after a suspend) is connected to afresh; whoever still
    // holds the old connection keeps it until they let go.
    if (m_deviceConnection && !m_deviceConnection->ready())
        m_deviceConnection.reset();
    if (!m_deviceConnection) {
        try {
            // Leftover echo modules are removed only on a fresh connection, so each reconnect
            // repeats the cleanup.
            m_deviceConnection = PulseConnection::connect("Norvail");
            removeLeftoverEchoModules(*m_deviceConnection);
        } catch (const std::exception&) {
            // Any std::exception from connecting or cleanup leaves no connection, so callers see
            // null and the next call tries again.
            m_deviceConnection.reset();
        }
    }
    return m_deviceConnection;
}

void SystemCapture::keepSpeechReady(std::optional<std::string> locale)
{
    // Asking for the same locale again, two empty ones included, posts nothing. m_speechKept
    // changes before the job runs, so a repeat asked while the models are still loading is skipped
    // too.
    if (locale == m_speechKept)
        return;
    m_speechKept = locale;
    m_speechLoader.post([this, locale = std::move(locale)] {
        const std::optional<std::string> served
            = locale ? m_engine.supportedLocale(*locale) : std::nullopt;
        if (served)
            m_engine.preload(SpeechModule { *served, CaptureConfiguration().fastSpeechResults });
        else
            m_engine.unload();
    });
}

LiveCallDevices SystemCapture::devices()
{
    // The device list gets a getter rather than a connection, so each use goes through
    // connection() and picks up a reconnect.
    return pulseCallDevices([this] { return connection(); }, m_main);
}

} // namespace norvail
