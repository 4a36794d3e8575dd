#include "platform/pulse/pulse_microphone.h"

#include "platform/pulse/microphone_device.h"
#include "platform/pulse/pulse_listeners.h"
#include "platform/pulse/pulse_record_stream.h"

#include "core/capture/audio_packet_pool.h"
#include "core/capture/clock_recovery.h"
#include "core/capture/microphone_attempt.h"
#include "core/clock/clock.h"

#include <pulse/def.h>

#include <atomic>
#include <mutex>

using namespace norvail;

namespace {

// What the read callback needs; cleared under the gate by `close()`.
struct Capture {
    PulseAggregator* aggregator = nullptr;
    MicrophoneAttempt* attempt = nullptr;
    AudioPacketPool* pool = nullptr;
};

class PulseMicrophoneStream final : public MicrophoneStream, public PulseStreamHandler {
public:
    PulseMicrophoneStream(PulseConnection& connection, Executor& main, const CaptureClock& clock,
        MicrophoneStreamRequest request)
        : m_connection(connection)
        , m_clock(clock)
        , m_request(std::move(request))
        , m_record(connection, *this)
        , m_listeners(connection, main)
    {
    }
    ~PulseMicrophoneStream() override { static_cast<void>(close()); }

    // Opens the stream corked, watching what must be watched; throws as the backend documents.
    void open(const std::string& source);

    void start() override;
    void verify() override;
    bool close() override;

    // Real time: the try-lock gate, two atomic flags and the aggregator's preallocated copy.
    void fragment(
        const void* data, std::size_t bytes, std::optional<double> latency) noexcept override
    {
        const std::unique_lock gate(m_gate, std::try_to_lock);
        if (!gate.owns_lock() || m_capture.aggregator == nullptr)
            return;
        if (!m_capture.attempt->publishing() || !m_capture.pool->authority().acceptsAudio())
            return;
        m_capture.aggregator->append(data, bytes, m_clock.now(), latency);
    }
    void hole() noexcept override
    {
        const std::unique_lock gate(m_gate, std::try_to_lock);
        if (gate.owns_lock() && m_capture.aggregator != nullptr)
            m_capture.aggregator->flush();
    }
    void failed(int error) noexcept override
    {
        // A chosen device's stream is never moved: killed, it lost its device, which ends the
        // run as the device's own listener would (that one hears of it only afterwards).
        const bool deviceLost = m_request.deviceUID && error == PA_ERR_KILLED;
        report(m_selected || deviceLost ? microphoneText::selectedChanged : "");
    }
    void moved() noexcept override { changed(); }

private:
    void changed() noexcept
    {
        if (m_request.changed && m_request.pool->authority().acceptsAudio())
            m_request.changed();
    }
    // Ends the run; an empty message asks the caller's own change message.
    void report(std::string_view message) noexcept
    {
        if (!m_request.pool->authority().acceptsAudio() || m_reported.exchange(true))
            return;
        if (message.empty()) {
            changed();
            return;
        }
        m_request.attempt->retire();
        if (m_request.failed)
            m_request.failed(std::string(message));
    }
    void watch(const std::string& source);
    // A chosen device names the failed call and its error number; the default input gives the
    // sound server's description.
    [[nodiscard]] std::string startFailure(const PulseError& error) const
    {
        return m_selected ? microphoneText::check(error.operation(), error.code())
                          : microphoneText::couldNotStart(pulseErrorText(error.code()));
    }

    PulseConnection& m_connection;
    const CaptureClock& m_clock;
    const MicrophoneStreamRequest m_request;
    std::mutex m_gate;
    Capture m_capture;
    std::unique_ptr<PulseAggregator> m_aggregator;
    PulseRecordStream m_record;
    PulseListeners m_listeners;
    std::string m_source;
    std::uint32_t m_rate = 0;
    std::uint8_t m_channels = 0;
    bool m_selected = false;
    bool m_closed = false;
    // One report per stream: the stream's failure and the device listener may both see a removal.
    std::atomic<bool> m_reported { false };
};

} // namespace

void PulseMicrophoneStream::open(const std::string& source)
{
    m_selected = m_request.deviceUID && !m_request.voiceProcessing;
    const bool voice = m_request.voiceProcessing;
    const auto fail = [&](std::string message) {
        if (voice)
            throw VoiceProcessingStartFailure();
        throw AudioCaptureError::unavailable(std::move(message));
    };

    // The source's own rate and channels: the server converts nothing.
    std::optional<SourceFacts> facts;
    if (!source.empty())
        facts = m_connection.sourceByName(source);
    else if (const std::optional<ServerFacts> server = m_connection.serverInfo())
        facts = m_connection.sourceByName(server->defaultSourceName);
    if (!facts)
        fail(std::string(
            m_selected ? microphoneText::selectedUnavailable : microphoneText::noRoute));
    if (facts->rate < 8'000 || facts->rate > 384'000 || facts->channels < 1 || facts->channels > 32)
        fail(std::string(m_selected ? microphoneText::unsupportedFormat : microphoneText::noRoute));
    m_source = facts->name;
    m_rate = facts->rate;
    m_channels = facts->channels;
    m_aggregator = std::make_unique<PulseAggregator>(
        makePcmFormat(PcmCommonFormat::float32, m_rate, m_channels, /*interleaved=*/true), m_clock,
        m_request.pool);
    m_capture = { m_aggregator.get(), m_request.attempt.get(), m_request.pool.get() };

    watch(source);

    PulseRecordOptions options;
    options.streamName = "Norvail microphone";
    options.rate = m_rate;
    options.channels = m_channels;
    if (!source.empty())
        options.device = source;
    options.dontMove = !source.empty();
    options.startCorked = true;
    try {
        m_record.open(
            options, "set the selected microphone format", "bind the selected microphone");
    } catch (const PulseError& error) {
        fail(startFailure(error));
    }
}

void PulseMicrophoneStream::watch(const std::string& source)
{
    if (m_request.deviceUID) {
        // The chosen device, with or without voice processing: the default input is not its
        // route. The device going away ends the run even before the commit and within the settle
        // window; a change of its format is a change for the attempt to judge.
        const bool watched
            = m_listeners.add({ PulseFacility::source, source }, mask(PulseEvent::sourceRemoved),
                [this](const PulseChange&) { report(microphoneText::selectedChanged); });
        if (!watched)
            throw AudioCaptureError::unavailable(
                "Could not monitor the selected microphone. Reconnect it or choose another input "
                "before starting capture.");
        if (!m_listeners.add({ PulseFacility::source, source },
                mask(PulseEvent::sourceFormatChanged), [this](const PulseChange&) { changed(); }))
            throw AudioCaptureError::unavailable(std::string(microphoneText::selectedUnavailable));
        return;
    }
    // The default input: a change of the input route. The output is not part of it here: the
    // echo canceller's reference is the meeting stream, which follows the output on its own.
    static_cast<void>(m_listeners.add({ PulseFacility::server, {} },
        mask(PulseEvent::defaultSourceChanged), [this](const PulseChange&) { changed(); }));
    if (!source.empty())
        static_cast<void>(m_listeners.add({ PulseFacility::source, source },
            mask(PulseEvent::sourceRemoved), [this](const PulseChange&) { changed(); }));
}

void PulseMicrophoneStream::start()
{
    try {
        m_record.cork(false, "start the selected microphone");
    } catch (const PulseError& error) {
        if (m_request.voiceProcessing)
            throw VoiceProcessingStartFailure();
        throw AudioCaptureError::unavailable(startFailure(error));
    }
}

void PulseMicrophoneStream::verify()
{
    if (!m_selected)
        return;
    if (m_record.deviceName() != *m_request.deviceUID)
        throw AudioCaptureError::unavailable(std::string(microphoneText::notActive));
    const std::optional<SourceFacts> now = connectedInput(m_connection, *m_request.deviceUID);
    if (!now)
        throw AudioCaptureError::unavailable(std::string(microphoneText::selectedUnavailable));
    if (now->rate != m_rate || now->channels != m_channels)
        throw AudioCaptureError::unavailable(std::string(microphoneText::formatChanged));
}

bool PulseMicrophoneStream::close()
{
    if (m_closed)
        return true;
    m_closed = true;
    m_listeners.removeAll();
    {
        // Once the gate is released with nothing in it, no read callback touches the pool.
        const std::lock_guard gate(m_gate);
        m_capture = {};
    }
    m_record.close();
    return true;
}

PulseMicrophoneBackend::PulseMicrophoneBackend(
    PulseConnection& connection, Executor& main, const CaptureClock& clock)
    : m_connection(connection)
    , m_main(main)
    , m_clock(clock)
{
}

std::vector<MicrophoneDevice> PulseMicrophoneBackend::devices()
{
    return availableMicrophones(m_connection);
}

std::unique_ptr<MicrophoneStream> PulseMicrophoneBackend::open(MicrophoneStreamRequest request)
{
    const std::optional<std::string> uid = request.deviceUID;
    const bool voice = request.voiceProcessing;
    if (uid && !connectedInput(m_connection, *uid)) {
        if (voice)
            throw VoiceProcessingStartFailure();
        throw AudioCaptureError::unavailable(std::string(microphoneText::selectedUnavailable));
    }
    auto stream = std::make_unique<PulseMicrophoneStream>(
        m_connection, m_main, m_clock, std::move(request));
    // With voice processing the session cancels the echo of this same stream.
    stream->open(uid.value_or(""));
    return stream;
}
