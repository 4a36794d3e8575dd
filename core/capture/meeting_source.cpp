/*
 * Starts meeting-audio streams from a factory into a packet pool, reporting notes and failures
 * through the signals box. The process source opens one stream and ignores failures once intake
 * has closed. The Pulse source checks access, asks the picker for an application or confirms a
 * chosen one, then starts a stream whose callbacks carry a fresh id. A callback gate keyed by that
 * id decides which stream may deliver audio, post notes or fail the run, so events from a released
 * or replaced stream do nothing. A start error the factory deems worth it gets one more try.
 */
#include "core/capture/meeting_source.h"

#include "core/capture/audio_packet_pool.h"
#include "core/capture/event_mailbox.h"

namespace norvail {

namespace {

// Ids grow for every stream started by any source, so a retried stream never shares an id with the
// one it replaces.
std::atomic<std::uint64_t> nextStreamID { 1 };

} // namespace

AudioProcessSource::AudioProcessSource(std::optional<std::int32_t> processID,
    std::shared_ptr<AudioPacketPool> pool, std::shared_ptr<AudioSourceSignals> signals,
    MeetingStreamFactory& factory, ProcessProbe& probe)
    : m_processID(processID)
    , m_pool(std::move(pool))
    , m_signals(std::move(signals))
    , m_factory(factory)
    , m_probe(probe)
{
}

AudioProcessSource::~AudioProcessSource()
{
    if (m_stream)
        m_stream->stop();
}

void AudioProcessSource::start(StartDone done)
{
    try {
        m_pool->authority().checkStart();
        // Recording this process itself is refused before any stream is made.
        if (m_processID && *m_processID == m_probe.ownProcessID())
            throw AudioCaptureError::unavailable(std::string(meetingSourceText::ownProcess));
        MeetingStreamEvents events;
        // A change after intake closed is the run stopping, not a failure of it.
        events.failed = [pool = m_pool, signals = m_signals](std::string reason) {
            if (pool->authority().acceptsAudio())
                signals->fail(reason);
        };
        if (!m_processID)
            m_signals->note(std::string(meetingSourceText::allOutput));
        m_stream = m_factory.makeStream(
            { m_processID, MeetingRouteChange::endsRun }, m_pool, std::move(events));
        m_stream->start();
        // Checked again because intake may have closed while the stream started; the catch then
        // stops the stream before `done` reports the error.
        m_pool->authority().checkStart();
    } catch (const AudioCaptureError& error) {
        stop(nullptr);
        done(error);
        return;
    } catch (const std::exception& error) {
        stop(nullptr);
        done(AudioCaptureError::unavailable(error.what()));
        return;
    }
    done(std::nullopt);
}

void AudioProcessSource::stop(std::function<void()> done)
{
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    if (done)
        done();
}

bool AudioStreamCallbackGate::admits(std::uint64_t stream) noexcept
{
    // Callbacks never block here: while another call holds the lock, audio is refused as if the
    // stream were not admitted.
    const std::unique_lock lock(m_lock, std::try_to_lock);
    return lock.owns_lock() && m_deliversAudio && m_active == stream;
}

void AudioStreamCallbackGate::activate(std::uint64_t stream, bool deliversAudio)
{
    const std::lock_guard lock(m_lock);
    m_active = stream;
    m_deliversAudio = deliversAudio;
}

// Turns delivery on only for the stream still active; false means it was released or replaced
// meanwhile, which `startStream` treats as cancellation.
bool AudioStreamCallbackGate::deliver(std::uint64_t stream)
{
    const std::lock_guard lock(m_lock);
    if (m_active != stream)
        return false;
    m_deliversAudio = true;
    return true;
}

// Releasing by id means only the current stream can end the run, and a second failure from the
// same stream finds the gate empty.
bool AudioStreamCallbackGate::release(std::uint64_t stream)
{
    const std::lock_guard lock(m_lock);
    if (m_active != stream)
        return false;
    m_active.reset();
    return true;
}

void AudioStreamCallbackGate::clear()
{
    const std::lock_guard lock(m_lock);
    m_active.reset();
}

bool AudioStreamCallbackGate::isActive(std::uint64_t stream)
{
    const std::lock_guard lock(m_lock);
    return m_active == stream;
}

struct PulseMeetingSource::Shared {
    Shared(std::shared_ptr<AudioPacketPool> p, std::shared_ptr<AudioSourceSignals> s,
        const CaptureClock& c)
        : pool(std::move(p))
        , signals(std::move(s))
        , clock(c)
    {
    }

    std::shared_ptr<AudioPacketPool> pool;
    std::shared_ptr<AudioSourceSignals> signals;
    const CaptureClock& clock;
    AudioStreamCallbackGate gate;

    // Ends the run for `stream` if it is still the one that counts; any thread.
    void failCurrentStream(std::uint64_t stream, const std::string& message)
    {
        AudioCaptureAuthority& authority = pool->authority();
        // Once intake is closed the run is already ending; a failed release means this stream was
        // replaced or already failed, so each stream fails the run at most once.
        if (!authority.acceptsAudio() || !gate.release(stream))
            return;
        // Intake is closed before the failure is posted, so nothing admitted afterwards counts
        // toward the run.
        authority.closeIntake(clock.now());
        signals->fail(message);
    }

    void noteIfActive(std::uint64_t stream, std::string_view message)
    {
        if (pool->authority().acceptsAudio() && gate.isActive(stream))
            signals->note(std::string(message));
    }
};

PulseMeetingSource::PulseMeetingSource(std::optional<std::int32_t> processID,
    std::shared_ptr<AudioPacketPool> pool, std::shared_ptr<AudioSourceSignals> signals,
    std::optional<AudioApplicationSelection> selectedApplication, Ports ports)
    : m_processID(processID)
    , m_selectedApplication(std::move(selectedApplication))
    , m_ports(ports)
    , m_shared(std::make_shared<Shared>(std::move(pool), std::move(signals), ports.clock))
{
}

PulseMeetingSource::~PulseMeetingSource()
{
    // Set first so that retries and picker callbacks still in flight see the source as stopping.
    m_stopping = true;
    m_exitWatch.reset();
    if (m_picker)
        m_picker->finish(AudioCaptureError::cancelled());
    if (m_stream)
        m_stream->stop();
}

void PulseMeetingSource::checkRunning() const
{
    m_shared->pool->authority().checkStart();
    if (m_stopping)
        throw AudioCaptureError::cancelled();
}

void PulseMeetingSource::checkAccess(bool requestMissing)
{
    checkRunning();
    // The user is asked only when `requestMissing`; the running check is repeated because the
    // request may take time.
    bool allowed = m_ports.access.preflight();
    if (!allowed && requestMissing)
        allowed = m_ports.access.request();
    checkRunning();
    if (!allowed)
        throw AudioCaptureError::unavailable(std::string(meetingSourceText::accessRefused));
}

void PulseMeetingSource::start(StartDone done)
{
    // One retry at most: when the factory deems the error worth it and the run still accepts
    // audio, the retry is noted, access and the chosen application's identity are checked again
    // without asking, and a second failure propagates.
    const auto startWith = [this](const std::optional<MeetingApplicationIdentity>& authorized) {
        try {
            startStream(authorized);
        } catch (const AudioCaptureError& error) {
            const bool retry = m_ports.factory.worthOneRetry(error)
                && m_shared->pool->authority().acceptsAudio() && !m_stopping;
            if (!retry)
                throw;
            checkRunning();
            m_shared->signals->note(std::string(meetingSourceText::retried));
            if (authorized) {
                checkAccess(/*requestMissing=*/false);
                authorized->currentApplication(m_ports.probe);
            }
            startStream(authorized);
        }
        checkRunning();
    };
    try {
        checkRunning();
        // No process and no selection records all output after asking for access; a process
        // without a selection goes through the picker; a selection must name the same process,
        // else the start fails as a mismatch.
        if (!m_processID && !m_selectedApplication) {
            checkAccess(/*requestMissing=*/true);
            startWith(std::nullopt);
        } else if (!m_selectedApplication) {
            // This path returns without calling `done`; the picker's callback calls it exactly
            // once instead.
            m_picker = std::make_shared<ApplicationPickerRequest>(
                MeetingApplicationIdentity::capture(m_ports.probe, *m_processID),
                m_shared->pool->sharedAuthority(),
                ApplicationPickerRequest::Ports { m_ports.picker, m_ports.probe, m_ports.main });
            const std::weak_ptr<PulseMeetingSource> weak = weak_from_this();
            // Held weakly: if the source is gone by the time the picker answers, the start reports
            // cancellation.
            m_picker->select([weak, done, startWith](std::optional<AudioCaptureError> error) {
                const auto self = weak.lock();
                if (!self) {
                    done(AudioCaptureError::cancelled());
                    return;
                }
                try {
                    if (error)
                        throw *error;
                    self->checkRunning();
                    // After a pick the stream starts without an authorized identity, so the gate
                    // admits audio at once and no exit watch is set.
                    startWith(std::nullopt);
                } catch (const AudioCaptureError& failure) {
                    self->finishPicker();
                    done(failure);
                    return;
                } catch (const std::exception& failure) {
                    self->finishPicker();
                    done(AudioCaptureError::unavailable(failure.what()));
                    return;
                }
                done(std::nullopt);
            });
            return;
        } else if (m_processID && *m_processID == m_selectedApplication->processID) {
            // The selection is confirmed against the running application, access is preflighted
            // without asking, and the process must have playback.
            const MeetingApplicationIdentity identity { *m_selectedApplication };
            identity.currentApplication(m_ports.probe);
            checkAccess(/*requestMissing=*/false);
            if (!m_ports.factory.hasPlayback(*m_processID))
                throw AudioCaptureError::unavailable(std::string(meetingSourceText::notFound));
            startWith(identity);
        } else {
            throw AudioCaptureError::unavailable(std::string(meetingSourceText::mismatch));
        }
    } catch (const AudioCaptureError& error) {
        finishPicker();
        done(error);
        return;
    } catch (const std::exception& error) {
        finishPicker();
        done(AudioCaptureError::unavailable(error.what()));
        return;
    }
    done(std::nullopt);
}

void PulseMeetingSource::startStream(std::optional<MeetingApplicationIdentity> authorized)
{
    checkRunning();
    const std::uint64_t id = nextStreamID.fetch_add(1);
    // The callbacks hold the shared state, not the source, so they stay valid after the source is
    // destroyed.
    const std::shared_ptr<Shared> shared = m_shared;
    const bool scoped = m_processID.has_value();
    MeetingStreamEvents events;
    events.failed = [shared, id](std::string reason) { shared->failCurrentStream(id, reason); };
    // Inactive and active notes are posted only for a stream scoped to one process, and only while
    // it is the active stream.
    events.inactive = [shared, id, scoped] {
        if (scoped)
            shared->noteIfActive(id, meetingSourceText::noStream);
    };
    events.active = [shared, id, scoped] {
        if (scoped)
            shared->noteIfActive(id, meetingSourceText::streamBack);
    };
    // Asked on every delivery, so a stream whose gate is cleared or replaced stops delivering at
    // once.
    events.deliversAudio = [shared, id] { return shared->gate.admits(id); };
    // The application's playback is recorded wherever the server plays it: headphones plugged
    // in during the call move it, and the call goes on.
    m_stream = m_ports.factory.makeStream(
        { scoped ? m_processID : std::nullopt, MeetingRouteChange::followed }, shared->pool,
        std::move(events));
    try {
        if (m_picker)
            m_picker->willStart(id);
        // With a chosen application nothing is delivered until it was checked after the start.
        shared->gate.activate(id, /*deliversAudio=*/!authorized);
        if (authorized) {
            const std::weak_ptr<Shared> weak = shared;
            const auto exited = [weak, id] {
                if (const auto alive = weak.lock())
                    alive->failCurrentStream(id, std::string(meetingSourceText::exited));
            };
            // A watch that cannot be set up is taken as the process already gone: `exited` fails
            // this stream and closes intake before the stream starts.
            m_exitWatch = m_ports.probe.watchExit(authorized->selection.processID, exited);
            if (!m_exitWatch)
                exited();
            checkRunning();
        }
        m_stream->start();
        checkRunning();
        if (m_picker)
            m_picker->didStart(id);
        if (authorized) {
            // Access and the application identity are checked again after the start; only then may
            // audio flow, and a stream released meanwhile makes the start count as cancelled.
            checkAccess(/*requestMissing=*/false);
            authorized->currentApplication(m_ports.probe);
            if (!shared->gate.deliver(id))
                throw AudioCaptureError::cancelled();
        }
    } catch (const AudioCaptureError& error) {
        // The gate and exit watch are dropped first; the picker is kept for a retry only while the
        // run still accepts audio and the source is not stopping, and is told the failed id.
        shared->gate.release(id);
        m_exitWatch.reset();
        if (m_ports.factory.worthOneRetry(error)) {
            if (!shared->pool->authority().acceptsAudio() || m_stopping)
                finishPicker();
            else if (m_picker)
                m_picker->prepareRetry(id);
        } else {
            finishPicker();
        }
        m_stream->stop();
        m_stream.reset();
        throw;
    } catch (const std::exception& error) {
        // Any other error gets no retry: the picker is finished and the error becomes unavailable.
        shared->gate.release(id);
        m_exitWatch.reset();
        finishPicker();
        m_stream->stop();
        m_stream.reset();
        throw AudioCaptureError::unavailable(error.what());
    }
}

void PulseMeetingSource::stop(std::function<void()> done)
{
    m_stopping = true;
    // With the gate cleared, late callbacks of the current stream can neither deliver audio nor
    // fail the run.
    m_shared->gate.clear();
    m_exitWatch.reset();
    finishPicker();
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    if (done)
        done();
}

void PulseMeetingSource::finishPicker()
{
    if (m_picker) {
        // `m_picker` is empty before `finish` runs, so a `finishPicker` reached from inside
        // `finish` does nothing.
        const std::shared_ptr<ApplicationPickerRequest> picker = std::move(m_picker);
        m_picker.reset();
        picker->finish(AudioCaptureError::cancelled());
    }
}

} // namespace norvail
