/*
 * Drives one capture run on the session strand: `prepare` reserves the speech locale and builds a
 * speech channel for each pool present, `begin` starts a tick that reschedules itself, and `stop`
 * ends the run. Each tick forwards source notes, drains up to `packetsPerTick` packets per pool
 * into its speech channel (microphone audio goes through an echo stage fed by meeting audio when
 * one is engaged), checks permission, the meeting process and silence, and publishes activity and
 * meters. Pool losses are carried per channel in Timing until later sequence gaps place them or
 * the run ends. `waitForPump` reports how the pump ended: true after a failure, false otherwise.
 */
#include "core/capture/audio_session_worker.h"

#include "core/capture/audio_speech_assets.h"
#include "core/capture/microphone_source.h"

#include <fmt/format.h>

#include <algorithm>

namespace norvail {

AudioSessionWorker::AudioSessionWorker(CaptureConfiguration configuration,
    std::shared_ptr<AudioCaptureAuthority> authority, std::shared_ptr<AudioPacketPool> microphone,
    std::shared_ptr<AudioPacketPool> meeting, std::shared_ptr<AudioEventMailbox> mailbox,
    std::shared_ptr<AudioSourceSignals> signals, Ports ports)
    : m_configuration(std::move(configuration))
    , m_authority(std::move(authority))
    , m_microphone(std::move(microphone))
    , m_meeting(std::move(meeting))
    , m_mailbox(std::move(mailbox))
    , m_signals(std::move(signals))
    , m_ports(ports)
{
    // With no keeper given, one is made here, so both speech channels always share one.
    if (!m_ports.keeper)
        m_ports.keeper = std::make_shared<SpeechSessionKeeper>();
}

AudioSessionWorker::~AudioSessionWorker()
{
    // Stops a scheduled tick; posted ticks hold only a weak pointer and do nothing once the worker
    // is gone.
    m_nextTick.cancel();
}

void AudioSessionWorker::prepare()
{
    const PreparedSpeech prepared
        = AudioSpeechAssets::prepare(m_configuration, *m_authority, *m_mailbox, m_ports.engine);
    m_locale = prepared.locale;
    m_ownsReservation = prepared.ownsReservation;
    m_authority->checkStart();
    try {
        const bool fast = AudioSpeechFastAssets::resolve(
            *m_locale, m_configuration, *m_authority, *m_mailbox, m_ports.engine);
        const double origin = now();
        const auto makeChannel = [&](Channel channel) {
            auto speech = std::make_shared<AudioSpeechChannel>(channel, m_authority, m_mailbox,
                m_signals, origin, m_ports.engine, m_ports.strand, m_ports.keeper);
            speech->prepare(*m_locale, fast);
            m_authority->checkStart();
            return speech;
        };
        if (m_microphone) {
            m_microphoneSpeech = makeChannel(Channel::microphone);
        }
        if (m_meeting) {
            m_meetingSpeech = makeChannel(Channel::meeting);
        }
    } catch (...) {
        // A failure after the reservation tears the half-built run down without finalizing, which
        // also releases an owned reservation, before rethrowing.
        stop(/*finalize=*/false, nullptr);
        throw;
    }
}

void AudioSessionWorker::begin(bool awaitingSourceStartup)
{
    // Starts once and only while intake is open; repeated calls are ignored.
    if (m_pumpStarted || !m_authority->acceptsAudio()) {
        return;
    }
    m_pumpStarted = true;
    // While sources are still starting, timing and the silence checks stay off until
    // `sourcesDidStart` sets this.
    m_sourcesStartedAt = awaitingSourceStartup ? std::nullopt : std::optional<double>(now());
    m_running = true;
    const std::weak_ptr<AudioSessionWorker> weak = weak_from_this();
    m_ports.strand.post([weak] {
        if (const auto worker = weak.lock()) {
            worker->tick();
        }
    });
}

void AudioSessionWorker::sourcesDidStart()
{
    if (m_running && m_authority->acceptsAudio() && !m_sourcesStartedAt) {
        m_sourcesStartedAt = now();
    }
}

// A pump never started answers false at once, an ended one its stored result; otherwise the
// callback waits for `endPump`.
void AudioSessionWorker::waitForPump(std::function<void(bool)> done)
{
    if (!m_pumpStarted) {
        done(false);
    } else if (m_pumpResult) {
        done(*m_pumpResult);
    } else {
        m_pumpWaiters.push_back(std::move(done));
    }
}

// The first result sticks and waiters run once; waiters are moved out before they run, so one that
// calls `waitForPump` gets the stored result.
void AudioSessionWorker::endPump(bool result)
{
    m_running = false;
    m_nextTick.cancel();
    if (m_pumpResult) {
        return;
    }
    m_pumpResult = result;
    std::vector<std::function<void(bool)>> waiters = std::move(m_pumpWaiters);
    m_pumpWaiters.clear();
    for (auto& waiter : waiters) {
        waiter(result);
    }
}

// Closes intake so producers stop, and ends the pump with true, the result that marks a failed
// run.
void AudioSessionWorker::fail(const std::string& text)
{
    m_mailbox->send({ CaptureEvent::Activity { Activity::unknown } });
    m_mailbox->send({ CaptureEvent::Failure { text } });
    m_authority->closeIntake();
    endPump(true);
}

void AudioSessionWorker::tick()
{
    // A stopped run, closed results or an ended pump ends the pump instead of rescheduling; an
    // already set result is kept.
    if (!m_running || !m_authority->acceptsResults() || m_pumpResult) {
        endPump(false);
        return;
    }
    AudioSourceSignals::Taken taken = m_signals->take();
    for (std::string& note : taken.notes) {
        m_mailbox->send({ CaptureEvent::Status { std::move(note) } });
    }
    if (taken.failure) {
        fail(*taken.failure);
        return;
    }
    try {
        drain(packetsPerTick, /*flushLosses=*/false);
        checkAvailability();
        if (m_sourcesStartedAt) {
            publishTiming();
        }
    } catch (const std::exception& error) {
        fail(error.what());
        return;
    }
    if (!m_running) {
        endPump(false);
        return;
    }
    // The period is the tick's work plus 10 ms; late ticks are not made up.
    m_nextTick = CancelToken();
    const std::weak_ptr<AudioSessionWorker> weak = weak_from_this();
    m_ports.strand.postAfter(
        pumpPeriod,
        [weak] {
            if (const auto worker = weak.lock()) {
                worker->tick();
            }
        },
        m_nextTick);
}

// The microphone is drained before the meeting on every call, then the echo stage releases what it
// can.
void AudioSessionWorker::drain(std::size_t maximumPerSource, bool flushLosses)
{
    // The final drain keeps the stage: the sources, stopped first, switched it off.
    if (m_running) {
        followEchoSwitch();
    }
    if (m_microphone && m_microphoneSpeech) {
        drain(
            *m_microphone, *m_microphoneSpeech, m_microphoneTiming, maximumPerSource, flushLosses);
    }
    if (m_meeting && m_meetingSpeech) {
        drain(*m_meeting, *m_meetingSpeech, m_meetingTiming, maximumPerSource, flushLosses);
    }
    releaseEcho(/*flush=*/false);
}

// Cancellation needs both channels; when the factory's current canceller changes, the old stage is
// flushed to speech first so its held microphone audio is not lost.
void AudioSessionWorker::followEchoSwitch()
{
    std::shared_ptr<EchoCanceller> current = m_ports.echo ? m_ports.echo->current() : nullptr;
    if (!m_microphoneSpeech || !m_meetingSpeech) {
        current.reset();
    }
    // Same canceller: the stage and its buffered audio stay.
    if (m_echoStage && m_echoStage->canceller() == current) {
        return;
    }
    releaseEcho(/*flush=*/true);
    m_echoStage.reset();
    if (current) {
        m_echoStage = std::make_unique<AudioEchoStage>(std::move(current));
        m_echoFailureNoted = false;
    }
}

void AudioSessionWorker::releaseEcho(bool flush)
{
    if (!m_echoStage || !m_microphoneSpeech) {
        return;
    }
    // Flushing hands over everything held; otherwise release gets the current time and whether
    // meeting packets still wait in the ring.
    std::vector<AudioEchoStage::Output> ready = flush
        ? m_echoStage->flush()
        : m_echoStage->release(now(), m_meeting && m_meeting->pending() > 0);
    for (AudioEchoStage::Output& output : ready) {
        if (!m_authority->acceptsResults()) {
            break;
        }
        const double level = m_microphoneSpeech->offer(output.packet, output.lostCallbacks);
        // A level at or above `speechLevel` keeps the channel speaking until `speechHold` past the
        // packet's end.
        if (level >= speechLevel) {
            m_microphoneTiming.speechUntil = output.packet.end + speechHold;
        }
        m_microphoneTiming.level = level;
    }
    // The failure is reported once per stage; the flag is reset only when a new stage is built.
    if (m_echoStage->failed() && !m_echoFailureNoted) {
        // The rest of this attempt goes without it.
        m_echoFailureNoted = true;
        if (m_ports.echo) {
            m_ports.echo->disengage();
        }
        m_mailbox->send({ CaptureEvent::Status { std::string(microphoneText::echoUnavailable) } });
    }
}

// Pool losses stay unplaced until sequence gaps account for them, drops first: with 3 dropped and
// 2 malformed unplaced, a packet numbered 10 after 6 has 3 missing, leaving 0 dropped and 2
// malformed. Any surplus is taken from malformed, which can go below zero, hence `shown` clamps
// for display.
void AudioSessionWorker::drain(AudioPacketPool& pool, AudioSpeechChannel& speech, Timing& state,
    std::size_t maximum, bool flushLosses)
{
    using Meter = AudioCaptureAuthority::Diagnostics::Channel;
    Meter& meter = pool.meter();
    const std::string name(channelName(pool.channel()));
    const AudioPacketPool::Losses losses = pool.takeLosses();
    if (losses.dropped > 0 || losses.malformed > 0) {
        // Marks when the current unplaced run began, for the delayed rejection notice.
        if (state.unplacedDropped + state.unplacedMalformed < 1) {
            state.unplacedSince = now();
        }
        state.unplacedDropped += losses.dropped;
        state.unplacedMalformed += losses.malformed;
    }
    // Starts at 0 for a channel with no packet yet, so a first packet numbered 1 shows no gap.
    std::int64_t previous = state.lastSequence.value_or(0);
    for (std::size_t taken = 0; taken < maximum; ++taken) {
        if (!m_authority->acceptsResults()) {
            break;
        }
        std::optional<AudioPacket> packet = pool.take();
        if (!packet) {
            break;
        }
        meter.add(&Meter::dequeued);
        meter.add(&Meter::dequeuedFrames, packet->buffer.frameLength());
        const std::int64_t missing = std::max<std::int64_t>(packet->sequence - previous - 1, 0);
        if (missing >= 1) {
            meter.add(&Meter::sequenceJumps);
            meter.add(&Meter::sequenceMissing, missing);
            const std::int64_t placed = std::min(state.unplacedDropped, missing);
            state.unplacedDropped -= placed;
            state.unplacedMalformed -= missing - placed;
        }
        if (packet->estimatedClock) {
            meter.add(&Meter::estimatedClock);
            if (!state.warnedClock) {
                m_mailbox->send({ CaptureEvent::Status { name
                    + ": a source timestamp was missing or invalid; timing was estimated from "
                      "callback receipt and buffer duration." } });
                state.warnedClock = true;
            }
        }
        if (m_echoStage && &pool == m_microphone.get()) {
            // Cancelled first; speech gets it once the meeting audio of its time is there.
            m_echoStage->capture(*packet, missing);
        } else {
            const double level = speech.offer(*packet, missing);
            if (level >= speechLevel) {
                state.speechUntil = packet->end + speechHold;
            }
            state.level = level;
            // Meeting packets also feed the stage as the reference it cancels against.
            if (m_echoStage) {
                m_echoStage->reference(*packet);
            }
        }
        state.lastPacketEnd = packet->end;
        state.lastSequence = packet->sequence;
        previous = packet->sequence;
        // Any delivered packet re-arms the missing-meeting-audio warning.
        state.warnedMissing = false;
    }
    const std::int64_t total = state.unplacedDropped + state.unplacedMalformed;
    const auto shown = [](std::int64_t count) { return std::max<std::int64_t>(count, 0); };
    // With nothing unplaced the rejection notice may fire again later; on the final drain the
    // remainder is reported as one gap, counted on the meter and cleared.
    if (total < 1) {
        state.noticedRejected = false;
    } else if (flushLosses) {
        meter.add(&Meter::unplacedLosses, total);
        m_mailbox->send({ CaptureEvent::Gap { fmt::format(
            "{}: dropped {} audio callbacks and rejected {} unsupported/truncated buffers; no "
            "later audio placed this loss on the host timeline.",
            name, shown(state.unplacedDropped), shown(state.unplacedMalformed)) } });
        state.unplacedDropped = 0;
        state.unplacedMalformed = 0;
        return;
    }
    // While running, ongoing rejections are announced once, after `rejectedNoticeDelay`, not on
    // every tick.
    if (!flushLosses && state.unplacedMalformed > 0 && !state.noticedRejected
        && now() - state.unplacedSince >= rejectedNoticeDelay) {
        m_mailbox->send({ CaptureEvent::Status { fmt::format(
            "{}: the source is delivering unsupported or truncated buffers ({} rejected so "
            "far). The missing interval will be reported once when valid audio resumes or "
            "capture ends.",
            name, state.unplacedMalformed) } });
        state.noticedRejected = true;
    }
}

void AudioSessionWorker::checkAvailability()
{
    if (!m_authority->acceptsAudio()) {
        return;
    }
    const double at = now();
    // Permission and the meeting process are probed on the first call and then at most once per
    // `probeInterval`; the silence checks below run on every call.
    if (!m_permissionChecked || at - m_lastPermissionCheck >= probeInterval) {
        m_permissionChecked = true;
        m_lastPermissionCheck = at;
        if (m_microphone
            && m_ports.microphoneAccess.status() != MicrophoneAuthorization::authorized) {
            throw AudioCaptureError::unavailable(
                "Microphone permission was revoked. Capture stopped.");
        }
        if (m_configuration.meeting && m_configuration.processID) {
            const std::int32_t pid = *m_configuration.processID;
            // Never probe "every process" (0, negative ids) or ourselves.
            if (pid > 0 && pid != m_ports.processProbe.ownProcessID()
                && !m_ports.processProbe.isRunning(pid)) {
                throw AudioCaptureError::unavailable("The selected meeting process exited. "
                                                     "Capture stopped; select a new process "
                                                     "explicitly.");
            }
        }
    }
    if (!m_sourcesStartedAt) {
        return;
    }
    const double started = *m_sourcesStartedAt;
    // Silence counts from the later of the sources' start and the last packet's end: a silent
    // microphone past `silenceLimit` fails the run, while a silent meeting only warns, once until
    // a packet re-arms it.
    if (m_microphone
        && at - std::max(started, m_microphoneTiming.lastPacketEnd.value_or(started))
            > silenceLimit) {
        throw AudioCaptureError::unavailable("No microphone audio buffers arrived for four "
                                             "seconds. Check permission and the input route, "
                                             "then start again.");
    }
    if (m_meeting
        && at - std::max(started, m_meetingTiming.lastPacketEnd.value_or(started)) > silenceLimit
        && !m_meetingTiming.warnedMissing) {
        m_meetingTiming.warnedMissing = true;
        if (m_meetingTiming.unplacedMalformed < 1) {
            m_mailbox->send({ CaptureEvent::Status {
                "No meeting-output buffers yet. The app may be quiet; timing is unknown. Check "
                "the selected process when playback begins. Ask now remains available." } });
        } else {
            m_mailbox->send({ CaptureEvent::Status { fmt::format(
                "No usable meeting audio: the source is delivering buffers Norvail cannot read "
                "({} rejected). Try the selected-process engine. Ask now remains available.",
                m_meetingTiming.unplacedMalformed) } });
        }
    }
}

// Throttled to one publication per `publicationInterval`; a channel is fresh when its last packet
// ended within `freshness`, and any stale channel present makes the activity unknown.
void AudioSessionWorker::publishTiming()
{
    const double at = now();
    if (at - m_lastMeter < publicationInterval || !m_authority->acceptsResults()) {
        return;
    }
    m_lastMeter = at;
    struct State {
        bool fresh;
        bool speaking;
        double level;
    };
    const auto state = [at](const AudioPacketPool* pool, const Timing& timing) {
        if (pool == nullptr) {
            // An absent pool counts as fresh and silent, so it never blocks the activity.
            return State { true, false, 0 };
        }
        const bool fresh = at - timing.lastPacketEnd.value_or(0) <= freshness;
        return State { fresh, fresh && at < timing.speechUntil, timing.level };
    };
    const State microphone = state(m_microphone.get(), m_microphoneTiming);
    const State meeting = state(m_meeting.get(), m_meetingTiming);
    Activity activity = Activity::unknown;
    if (m_meeting && !meeting.fresh) {
        activity = Activity::unknown;
    } else if (!microphone.fresh) {
        activity = Activity::unknown;
    } else if (microphone.speaking) {
        activity = m_meeting && meeting.speaking ? Activity::overlap : Activity::localSpeech;
    } else {
        activity = m_meeting && meeting.speaking ? Activity::remoteSpeech : Activity::quiet;
    }
    if (m_lastActivity != activity) {
        m_lastActivity = activity;
        m_mailbox->send({ CaptureEvent::Activity { activity } });
    }
    const auto meterOf = [](const State& channel) {
        // The meter shows five times the level, capped at 1: 0.1 shows 0.5, 0.3 shows 1; a stale
        // channel shows 0.
        return channel.fresh ? std::min(5 * channel.level, 1.0) : 0.0;
    };
    m_mailbox->send({ CaptureEvent::Meters { meterOf(microphone), meterOf(meeting) } });
}

// At teardown, losses still unplaced plus any the pool counted since the last drain go to the
// meter's unplaced total, and Timing is cleared.
void AudioSessionWorker::countUnplacedLosses(AudioPacketPool* pool, Timing& state)
{
    if (pool == nullptr) {
        return;
    }
    const AudioPacketPool::Losses losses = pool->takeLosses();
    const std::int64_t total
        = state.unplacedDropped + state.unplacedMalformed + losses.dropped + losses.malformed;
    state.unplacedDropped = 0;
    state.unplacedMalformed = 0;
    if (total >= 1) {
        pool->meter().add(&AudioCaptureAuthority::Diagnostics::Channel::unplacedLosses, total);
    }
}

// Ends the pump first so no tick runs. With `finalize` and results still accepted, drains up to a
// full ring per pool, reporting leftover losses, flushes the echo stage, and waits for each speech
// channel's `finish` before `completeStop`; otherwise the channels are cancelled and teardown
// follows at once.
void AudioSessionWorker::stop(bool finalize, std::function<void()> done)
{
    m_running = false;
    m_sourcesStartedAt.reset();
    if (m_pumpStarted) {
        // An existing result is kept; a pump still running ends with false.
        endPump(m_pumpResult.value_or(false));
    }
    if (finalize && m_authority->acceptsResults()) {
        try {
            drain(AudioPacketPool::capacity, /*flushLosses=*/true);
            releaseEcho(/*flush=*/true);
        } catch (const std::exception& error) {
            m_mailbox->send({ CaptureEvent::Failure {
                std::string("Buffered audio could not be finalized: ") + error.what() } });
        }
        // Both channels finish side by side; the stop goes on when the last one is done.
        auto remaining = std::make_shared<int>(0);
        const auto channels = { m_microphoneSpeech, m_meetingSpeech };
        for (const auto& channel : channels) {
            *remaining += channel ? 1 : 0;
        }
        if (*remaining == 0) {
            completeStop(std::move(done));
            return;
        }
        auto self = shared_from_this();
        auto finished = [self, remaining, done = std::move(done)]() mutable {
            if (--*remaining == 0) {
                self->completeStop(std::move(done));
            }
        };
        for (const auto& channel : channels) {
            if (channel) {
                channel->finish(finished);
            }
        }
        return;
    }
    if (m_microphoneSpeech) {
        m_microphoneSpeech->cancel();
    }
    if (m_meetingSpeech) {
        m_meetingSpeech->cancel();
    }
    completeStop(std::move(done));
}

// Tears down in order: echo stage and channels, then leftover losses are counted before the pools
// are wiped, then an owned locale reservation is released. While results are accepted, the last
// source notes and failure are delivered, then zero meters and unknown activity.
void AudioSessionWorker::completeStop(std::function<void()> done)
{
    m_echoStage.reset();
    m_microphoneSpeech.reset();
    m_meetingSpeech.reset();
    countUnplacedLosses(m_microphone.get(), m_microphoneTiming);
    countUnplacedLosses(m_meeting.get(), m_meetingTiming);
    if (m_microphone) {
        m_microphone->discard();
    }
    if (m_meeting) {
        m_meeting->discard();
    }
    if (m_ownsReservation && m_locale) {
        m_ports.engine.release(*m_locale);
    }
    m_ownsReservation = false;
    m_locale.reset();
    if (m_authority->acceptsResults()) {
        AudioSourceSignals::Taken taken = m_signals->take();
        for (std::string& note : taken.notes) {
            m_mailbox->send({ CaptureEvent::Status { std::move(note) } });
        }
        if (taken.failure) {
            m_mailbox->send({ CaptureEvent::Failure { *taken.failure } });
        }
        m_mailbox->send({ CaptureEvent::Meters { 0, 0 } });
        m_mailbox->send({ CaptureEvent::Activity { Activity::unknown } });
    }
    if (done) {
        done();
    }
}

} // namespace norvail
