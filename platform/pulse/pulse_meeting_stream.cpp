#include "platform/pulse/pulse_meeting_stream.h"

#include "platform/pulse/pulse_record_stream.h"

#include "core/capture/audio_packet_pool.h"
#include "core/capture/clock_recovery.h"
#include "core/clock/clock.h"

#include <fmt/format.h>
#include <pulse/def.h>

#include <algorithm>

using namespace norvail;

std::string meetingStreamText::noPlayback(std::int32_t processID)
{
    return fmt::format(
        "The selected process {} has no audio playback stream. Capture scope was not broadened.",
        processID);
}

std::string meetingStreamText::failed(std::string_view action, int code)
{
    return fmt::format("{} failed (PulseAudio: {}). No fallback source was selected.", action,
        pulseErrorText(code));
}

std::string meetingStreamText::stopped(int code)
{
    return fmt::format("Meeting output stopped: {}. Permission or source availability may have "
                       "changed; start again after checking the selected source.",
        pulseErrorText(code));
}

// The newest playback stream of `processID`; with `uncorkedOnly`, the newest one that plays.
static std::optional<SinkInputFacts> newestInput(
    const std::vector<SinkInputFacts>& inputs, std::int32_t processID, bool uncorkedOnly)
{
    std::optional<SinkInputFacts> best;
    for (const SinkInputFacts& input : inputs) {
        if (input.processID != processID || (uncorkedOnly && input.corked))
            continue;
        const bool better = !best || (best->corked && !input.corked)
            || (best->corked == input.corked && input.index > best->index);
        if (better)
            best = input;
    }
    return best;
}

namespace {

// Everything the main-loop thread touches, shared with its asynchronous replies so that a reply
// arriving after `stop()` finds the capture stopped instead of freed. Fields below `record` are
// read and written only on the main-loop thread or under its lock.
class MeetingCapture final : public PulseStreamHandler,
                             public std::enable_shared_from_this<MeetingCapture> {
public:
    MeetingCapture(PulseConnection& connection, ProcessProbe& probe, const CaptureClock& clock,
        MeetingStreamScope scope, std::shared_ptr<AudioPacketPool> pool, MeetingStreamEvents events)
        : m_connection(connection)
        , m_probe(probe)
        , m_clock(clock)
        , m_scope(scope)
        , m_pool(std::move(pool))
        , m_events(std::move(events))
        , m_record(connection, *this)
    {
    }

    void start();
    void stop() noexcept;

    // The real-time path: only the aggregator's preallocated copy and the pool's try-lock.
    void fragment(
        const void* data, std::size_t bytes, std::optional<double> latency) noexcept override
    {
        if (m_aggregator && (!m_events.deliversAudio || m_events.deliversAudio()))
            m_aggregator->append(data, bytes, m_clock.now(), latency);
    }
    void hole() noexcept override
    {
        if (m_aggregator)
            m_aggregator->flush();
    }
    void failed(int error) noexcept override;
    void moved() noexcept override { checkOutput(); }

private:
    PulseRecordOptions options() const;
    // Opens the record stream anew; throws `PulseError`.
    void open();
    void changed(const PulseChange& change) noexcept;
    void fail(std::string_view message) noexcept;
    void detach() noexcept;
    void followDefaultOutput() noexcept;
    void findInput() noexcept;
    // Records `input` from its output's monitor; `announce` tells that the process plays again.
    void attach(const SinkInputFacts& input, bool announce) noexcept;
    // Asks where the followed stream plays now; a stream on another output ends the run or is
    // followed there.
    void checkOutput() noexcept;
    void outputChanged(const SinkInputFacts& input) noexcept;
    [[nodiscard]] bool follows() const noexcept
    {
        return m_scope.routeChange == MeetingRouteChange::followed;
    }
    [[nodiscard]] bool over() const noexcept { return m_stopped || m_ended; }

    PulseConnection& m_connection;
    ProcessProbe& m_probe;
    const CaptureClock& m_clock;
    const MeetingStreamScope m_scope;
    const std::shared_ptr<AudioPacketPool> m_pool;
    const MeetingStreamEvents m_events;
    PulseRecordStream m_record;
    std::unique_ptr<PulseAggregator> m_aggregator;
    std::optional<PulseConnection::SubscriptionId> m_subscription;
    std::uint32_t m_sinkIndex = 0;
    std::string m_monitorSource;
    std::uint32_t m_rate = 0;
    std::uint8_t m_channels = 0;
    std::optional<std::uint32_t> m_followed;
    // Counts the record streams opened, so that an answer about an earlier one is let go.
    std::uint64_t m_opened = 0;
    bool m_searching = false;
    // All output: the stream was reopened after its device went away, and no change of the
    // default output has come since; a second loss ends the run.
    bool m_reopenedAfterLoss = false;
    bool m_stopped = false;
    bool m_ended = false; // a failure was reported; nothing more is decided
};

class PulseProcessSource final : public MeetingStream {
public:
    explicit PulseProcessSource(std::shared_ptr<MeetingCapture> capture)
        : m_capture(std::move(capture))
    {
    }
    ~PulseProcessSource() override { m_capture->stop(); }
    void start() override { m_capture->start(); }
    void stop() override { m_capture->stop(); }

private:
    std::shared_ptr<MeetingCapture> m_capture;
};

} // namespace

PulseRecordOptions MeetingCapture::options() const
{
    PulseRecordOptions options;
    options.streamName = "Norvail meeting capture";
    options.rate = m_rate;
    options.channels = m_channels;
    options.device = m_monitorSource;
    options.monitorOfSinkInput = m_followed;
    options.dontMove = true;
    return options;
}

void MeetingCapture::open()
{
    ++m_opened;
    m_record.open(options(), std::string(meetingStreamText::createAction),
        std::string(meetingStreamText::connectAction));
}

void MeetingCapture::start()
{
    m_pool->authority().checkStart();
    if (m_scope.processID) {
        const std::int32_t processID = *m_scope.processID;
        if (processID == m_probe.ownProcessID())
            throw AudioCaptureError::unavailable(std::string(meetingStreamText::ownProcess));
        if (!m_probe.isRunning(processID))
            throw AudioCaptureError::unavailable(meetingStreamText::noPlayback(processID));
        const std::optional<SinkInputFacts> input
            = newestInput(m_connection.sinkInputs(), processID, /*uncorkedOnly=*/false);
        if (!input)
            throw AudioCaptureError::unavailable(meetingStreamText::noPlayback(processID));
        const std::vector<SinkFacts> sinks = m_connection.sinks();
        const auto sink = std::find_if(
            sinks.begin(), sinks.end(), [&](const SinkFacts& s) { return s.index == input->sink; });
        if (sink == sinks.end())
            throw AudioCaptureError::unavailable(meetingStreamText::noPlayback(processID));
        m_sinkIndex = sink->index;
        m_monitorSource = sink->monitorSourceName;
        m_rate = sink->rate;
        m_channels = sink->channels;
        m_followed = input->index;
    } else {
        const std::optional<ServerFacts> server = m_connection.serverInfo();
        const std::optional<SinkFacts> sink
            = server ? m_connection.sinkByName(server->defaultSinkName) : std::nullopt;
        if (!sink)
            throw AudioCaptureError::unavailable(
                meetingStreamText::failed(meetingStreamText::connectAction, PA_ERR_NOENTITY));
        m_sinkIndex = sink->index;
        m_monitorSource = "@DEFAULT_MONITOR@";
        m_rate = sink->rate;
        m_channels = sink->channels;
    }
    m_aggregator = std::make_unique<PulseAggregator>(
        makePcmFormat(PcmCommonFormat::float32, m_rate, m_channels, /*interleaved=*/true), m_clock,
        m_pool);

    // Listening before connecting, so that no route change between the two goes unseen.
    const std::weak_ptr<MeetingCapture> weak = weak_from_this();
    m_subscription = m_connection.subscribe([weak](const PulseChange& change) {
        if (const auto self = weak.lock())
            self->changed(change);
    });
    try {
        open();
    } catch (const PulseError& error) {
        stop();
        throw AudioCaptureError::unavailable(
            meetingStreamText::failed(error.operation(), error.code()));
    }
    try {
        m_pool->authority().checkStart();
    } catch (const AudioCaptureError&) {
        stop();
        throw;
    }
}

void MeetingCapture::stop() noexcept
{
    if (m_subscription) {
        m_connection.unsubscribe(*m_subscription);
        m_subscription.reset();
    }
    PulseLock lock(m_connection.mainloop());
    m_stopped = true;
    m_record.close();
}

void MeetingCapture::fail(std::string_view message) noexcept
{
    // A change while the run is stopping is not a failure of the run.
    if (over() || !m_pool->authority().acceptsAudio())
        return;
    m_ended = true;
    if (m_events.failed)
        m_events.failed(std::string(message));
}

void MeetingCapture::failed(int error) noexcept
{
    if (over())
        return;
    if (!m_scope.processID) {
        // The monitor went away with its output (headphones unplugged): the server has chosen
        // another default output by now, and the stream follows it once.
        if (error == PA_ERR_KILLED && !m_reopenedAfterLoss) {
            m_reopenedAfterLoss = true;
            followDefaultOutput();
            return;
        }
        fail(meetingStreamText::stopped(error));
        return;
    }
    if (error != PA_ERR_KILLED && error != PA_ERR_NOENTITY) {
        fail(follows() ? meetingStreamText::stopped(error)
                       : std::string(meetingStreamText::captureChanged));
        return;
    }
    // Killed: the followed stream either ended (follow the process) or moved to another output
    // (the server ends a stream's monitor when it moves the stream). Only the server's list
    // tells which.
    const std::optional<std::uint32_t> followed = m_followed;
    const std::uint64_t opened = m_opened;
    const std::weak_ptr<MeetingCapture> weak = weak_from_this();
    m_connection.sinkInputsAsync(
        [weak, followed, opened, error](std::vector<SinkInputFacts> inputs) {
            const auto self = weak.lock();
            if (!self || self->over() || self->m_followed != followed || self->m_opened != opened)
                return;
            const auto still = std::find_if(inputs.begin(), inputs.end(),
                [&](const SinkInputFacts& input) { return followed && input.index == *followed; });
            if (still == inputs.end()) {
                self->detach();
                self->findInput();
            } else if (!self->follows()) {
                self->fail(meetingStreamText::routeChanged);
            } else if (still->sink != self->m_sinkIndex) {
                self->outputChanged(*still);
            } else {
                // Lost while the playback stayed where it was: nothing to follow.
                self->fail(meetingStreamText::stopped(error));
            }
        });
}

void MeetingCapture::changed(const PulseChange& change) noexcept
{
    if (over())
        return;
    switch (change.event) {
    case PulseEvent::defaultSinkChanged:
        if (m_scope.processID) {
            // A followed stream hears of its own move, if the server moves it at all.
            if (!follows())
                fail(meetingStreamText::routeChanged);
            return;
        }
        m_reopenedAfterLoss = false;
        followDefaultOutput();
        return;
    case PulseEvent::sinkInputRemoved:
        if (m_followed && change.index == *m_followed) {
            detach();
            findInput();
        }
        return;
    case PulseEvent::sinkInputChanged:
        if (m_followed && change.index == *m_followed) {
            checkOutput();
            return;
        }
        [[fallthrough]];
    case PulseEvent::sinkInputAdded:
        if (m_scope.processID && !m_followed)
            findInput();
        return;
    case PulseEvent::defaultSourceChanged:
    case PulseEvent::sinkPortChanged:
    case PulseEvent::sourceAdded:
    case PulseEvent::sourceRemoved:
    case PulseEvent::sourceFormatChanged:
        return;
    }
}

void MeetingCapture::detach() noexcept
{
    m_record.close();
    m_followed.reset();
    if (m_aggregator)
        m_aggregator->flush();
    if (m_events.inactive)
        m_events.inactive();
}

void MeetingCapture::followDefaultOutput() noexcept
{
    // What the old output played ends here; the new output's monitor starts a new stretch of
    // samples, which the timeline sees as a gap. The client format stays; the server converts.
    m_record.close();
    if (m_aggregator)
        m_aggregator->flush();
    try {
        open();
    } catch (const PulseError& error) {
        fail(meetingStreamText::stopped(error.code()));
    } catch (const std::exception&) {
        fail(meetingStreamText::stopped(PA_ERR_UNKNOWN));
    }
}

void MeetingCapture::findInput() noexcept
{
    // One search at a time; a change during it starts the next one once it answered.
    if (m_searching)
        return;
    m_searching = true;
    const std::weak_ptr<MeetingCapture> weak = weak_from_this();
    m_connection.sinkInputsAsync([weak](std::vector<SinkInputFacts> inputs) {
        const auto self = weak.lock();
        if (!self)
            return;
        self->m_searching = false;
        if (self->over() || self->m_followed)
            return;
        const std::optional<SinkInputFacts> input
            = newestInput(inputs, *self->m_scope.processID, /*uncorkedOnly=*/true);
        if (!input)
            return;
        if (input->sink != self->m_sinkIndex && !self->follows()) {
            self->fail(meetingStreamText::routeChanged);
            return;
        }
        self->attach(*input, /*announce=*/true);
    });
}

void MeetingCapture::checkOutput() noexcept
{
    if (!m_followed)
        return;
    const std::uint32_t followed = *m_followed;
    const std::weak_ptr<MeetingCapture> weak = weak_from_this();
    m_connection.sinkInputsAsync([weak, followed](std::vector<SinkInputFacts> inputs) {
        const auto self = weak.lock();
        if (!self || self->over() || self->m_followed != followed)
            return;
        for (const SinkInputFacts& input : inputs) {
            if (input.index != followed || input.sink == self->m_sinkIndex)
                continue;
            if (self->follows())
                self->outputChanged(input);
            else
                self->fail(meetingStreamText::routeChanged);
        }
    });
}

void MeetingCapture::outputChanged(const SinkInputFacts& input) noexcept
{
    // What the old output played ends here, as when the process opens a new stream.
    m_record.close();
    if (m_aggregator)
        m_aggregator->flush();
    attach(input, /*announce=*/false);
}

void MeetingCapture::attach(const SinkInputFacts& input, bool announce) noexcept
{
    if (input.sink != m_sinkIndex) {
        // The answer that named the output came after the server announced it, so the
        // connection knows it by now.
        const std::optional<SinkFacts> sink = m_connection.knownSink(input.sink);
        if (!sink) {
            fail(meetingStreamText::stopped(PA_ERR_NOENTITY));
            return;
        }
        m_sinkIndex = sink->index;
        m_monitorSource = sink->monitorSourceName;
    }
    m_followed = input.index;
    // A new stream starts a new stretch of samples: stamps anchor afresh.
    if (m_aggregator)
        m_aggregator->reset();
    try {
        open();
    } catch (const PulseError& error) {
        fail(meetingStreamText::stopped(error.code()));
        return;
    } catch (const std::exception&) {
        fail(meetingStreamText::stopped(PA_ERR_UNKNOWN));
        return;
    }
    if (announce && m_events.active)
        m_events.active();
}

bool PulseMeetingStreamFactory::hasPlayback(std::int32_t processID)
{
    return newestInput(m_connection.sinkInputs(), processID, /*uncorkedOnly=*/false).has_value();
}

PulseMeetingStreamFactory::PulseMeetingStreamFactory(
    PulseConnection& connection, ProcessProbe& probe, const CaptureClock& clock)
    : m_connection(connection)
    , m_probe(probe)
    , m_clock(clock)
{
}

std::unique_ptr<MeetingStream> PulseMeetingStreamFactory::makeStream(
    const MeetingStreamScope& scope, std::shared_ptr<AudioPacketPool> pool,
    MeetingStreamEvents events)
{
    if (scope.processID && *scope.processID == m_probe.ownProcessID())
        throw AudioCaptureError::unavailable(std::string(meetingStreamText::ownProcess));
    return std::make_unique<PulseProcessSource>(std::make_shared<MeetingCapture>(
        m_connection, m_probe, m_clock, scope, std::move(pool), std::move(events)));
}
