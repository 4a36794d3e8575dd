/*
 * One speech channel (microphone or meeting) that feeds captured audio into an on-device speech
 * session and turns its results into capture events. prepare creates and starts the session with a
 * result sink that posts results back to the strand through a weak pointer. offer and feed place
 * each packet on the analyzer timeline, bridge gaps with silence, convert and yield the audio, and
 * meter what happened. receive clips final results to the audio actually enqueued and the
 * authority's cutoff, removes exact repeats and splits long text. finish races finalization
 * against a timer. cancel and failed finishes hand a running session to the keeper, which holds it
 * until it reports that it stopped.
 */
#include "core/capture/audio_speech_channel.h"

#include "core/speech/spoken_content.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace norvail {

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// for example 1.5 gives "1.5". If the conversion reports an error, the text "nan" is returned.
std::string shortestDecimal(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

// The keeper shares ownership of each cancelled session under an increasing id, starting at 1,
// until the session's completion is posted back. The strand is captured by reference, so it must
// outlive every pending cancellation. If the keeper is gone by then, the weak lock fails and
// nothing is released.
void SpeechSessionKeeper::cancel(std::shared_ptr<SpeechSession> session, Executor& strand)
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(m_mutex);
        id = ++m_next;
        m_sessions.emplace(id, session);
    }
    // Released on the strand, never on the session's own decoder thread.
    const std::weak_ptr<SpeechSessionKeeper> weak = weak_from_this();
    session->cancelAndFinishNow([weak, id, &strand] {
        strand.post([weak, id] {
            if (const auto keeper = weak.lock())
                keeper->release(id);
        });
    });
}

std::size_t SpeechSessionKeeper::kept() const
{
    const std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

// An id that is unknown or already released does nothing. Moving the session out before erasing
// means its last reference is dropped when released goes out of scope, after the lock is gone.
void SpeechSessionKeeper::release(std::uint64_t id)
{
    std::shared_ptr<SpeechSession> released;
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_sessions.find(id);
        if (found == m_sessions.end())
            return;
        released = std::move(found->second);
        m_sessions.erase(found);
    }
    // Destroyed here, outside the lock.
}

// m_meter is initialised from m_authority after it has been moved in, which depends on m_authority
// being declared before m_meter. Without a supplied keeper, each channel gets its own keeper.
AudioSpeechChannel::AudioSpeechChannel(Channel channel,
    std::shared_ptr<AudioCaptureAuthority> authority, std::shared_ptr<AudioEventMailbox> mailbox,
    std::shared_ptr<AudioSourceSignals> signals, double origin, SpeechEngine& engine,
    Executor& strand, std::shared_ptr<SpeechSessionKeeper> keeper)
    : m_channel(channel)
    , m_authority(std::move(authority))
    , m_mailbox(std::move(mailbox))
    , m_signals(std::move(signals))
    , m_origin(origin)
    , m_engine(engine)
    , m_strand(strand)
    , m_converter(std::make_unique<AudioPCMConverter>())
    , m_meter(channel == Channel::microphone ? m_authority->diagnostics().microphone
                                             : m_authority->diagnostics().meeting)
    , m_keeper(keeper ? std::move(keeper) : std::make_shared<SpeechSessionKeeper>())
{
}

AudioSpeechChannel::~AudioSpeechChannel()
{
    // A pending finish timer is cancelled here. Its callback only holds a weak pointer, so it
    // would find no channel anyway.
    if (m_finishTimer) {
        m_finishTimer->cancel();
    }
}

std::string AudioSpeechChannel::named(std::string_view rest) const
{
    return std::string(channelName(m_channel)) + std::string(rest);
}

bool AudioSpeechChannel::open() const noexcept
{
    // Results flow only while the whole run accepts them and this channel has not been closed by
    // cancel or a failed finish.
    return m_authority->acceptsResults() && m_acceptsChannelResults;
}

void AudioSpeechChannel::notice(CaptureEvent event)
{
    if (open()) {
        m_mailbox->send(std::move(event));
    }
}

// Format, session and m_inputOpen are stored before start, so cancel() in the catch below can
// close input and hand the session to the keeper if preparing or starting throws. Without a
// session or a format, nothing is stored and the error names the locale.
void AudioSpeechChannel::prepare(const std::string& locale, bool fastResults)
{
    m_authority->checkStart();
    std::unique_ptr<SpeechSession> session = m_engine.makeSession({ locale, fastResults });
    std::optional<PcmFormat> format;
    if (session) {
        format = session->bestAvailableAudioFormat();
    }
    if (!format) {
        throw AudioCaptureError::unavailable(
            "No local speech audio format is available for " + locale + ".");
    }
    m_authority->checkStart();
    m_format = format;
    m_session = std::move(session);
    m_inputOpen = true;
    const std::weak_ptr<AudioSpeechChannel> weak = weak_from_this();
    Executor& strand = m_strand;
    // Both sink callbacks only post to the strand. receive and resultsEnded therefore always run
    // there, and they are skipped once the channel has been destroyed.
    ResultSink sink {
        [weak, &strand](SpeechResult result) {
            strand.post([weak, result = std::move(result)]() mutable {
                if (const auto channel = weak.lock()) {
                    channel->receive(std::move(result));
                }
            });
        },
        [weak, &strand](std::optional<std::string> error) {
            strand.post([weak, error = std::move(error)]() mutable {
                if (const auto channel = weak.lock()) {
                    channel->resultsEnded(std::move(error));
                }
            });
        },
    };
    try {
        m_session->prepareToAnalyze(*m_format);
        m_authority->checkStart();
        m_session->start(std::move(sink));
        m_authority->checkStart();
    } catch (...) {
        cancel();
        throw;
    }
}

double AudioSpeechChannel::offer(const AudioPacket& packet, std::int64_t lostCallbacks)
{
    // before is a copy and after is a reference to the live ledger. Differences between them are
    // exactly what this one packet changed. For example, offered 10→11 with accepted 7→7 adds 1 to
    // inputDroppedFull.
    const AudioAnalyzerTimeline::Ledger before = m_timeline.ledger();
    const double level = feed(packet);
    const AudioAnalyzerTimeline::Ledger& after = m_timeline.ledger();
    using Meter = AudioCaptureAuthority::Diagnostics::Channel;

    const std::int64_t offered = after.offered - before.offered;
    const std::int64_t accepted = after.accepted - before.accepted;
    m_meter.add(&Meter::offered, offered);
    m_meter.add(&Meter::enqueued, accepted);
    m_meter.add(&Meter::enqueuedFrames, after.acceptedFrames - before.acceptedFrames);
    m_meter.add(&Meter::inputDroppedFull, offered - accepted);
    // A packet that left the offered count unchanged, for instance because feed returned early, is
    // counted as not offered.
    if (offered == 0) {
        m_meter.add(&Meter::inputNotOffered);
    }

    // When lost callbacks come with a measured gap, they explain that gap. Without a gap, they are
    // counted as unplaced losses and reported as a gap that could not be measured.
    if (after.gaps > before.gaps) {
        m_meter.add(&Meter::converterResets);
        const std::optional<double> bridged = after.bridged > before.bridged
            ? std::optional<double>(after.bridgedSeconds - before.bridgedSeconds)
            : std::nullopt;
        m_meter.noteDiscontinuity(after.gapSeconds - before.gapSeconds, bridged, lostCallbacks > 0);
        if (lostCallbacks >= 1) {
            notice({ CaptureEvent::Status { named(fmt::format(
                ": the preceding gap is {} audio callbacks that Norvail dropped or rejected, not "
                "source inactivity.",
                lostCallbacks)) } });
        }
    } else if (lostCallbacks > 0) {
        m_meter.add(&Meter::unplacedLosses, lostCallbacks);
        notice({ CaptureEvent::Gap { named(fmt::format(
            ": {} audio callbacks were dropped or rejected before this audio; the missing "
            "interval could not be measured on the host timeline.",
            lostCallbacks)) } });
    }
    if (after.retractedSeconds > before.retractedSeconds) {
        m_meter.noteRetraction(after.retractions - before.retractions,
            after.retractedSeconds - before.retractedSeconds);
    }
    if (after.absorbedSteps > before.absorbedSteps) {
        m_meter.noteAbsorbedStep(after.absorbedSteps - before.absorbedSteps,
            after.absorbedSeconds - before.absorbedSeconds);
    }
    if (after.resynchronizations > before.resynchronizations) {
        const double adjusted = after.resynchronizedSeconds - before.resynchronizedSeconds;
        m_meter.noteClockResynchronization(
            after.resynchronizations - before.resynchronizations, adjusted, after.offsetSeconds);
        // The meter records every resynchronisation, but the status notice goes out at most once
        // per clockNoticeInterval.
        const double now = m_authority->clock().now();
        if (now - m_lastClockNotice >= clockNoticeInterval) {
            m_lastClockNotice = now;
            notice({ CaptureEvent::Status { named(fmt::format(
                ": the clock mapping between the audio source and the host was adjusted by "
                "{:.3f} seconds ({} adjustments so far, now {:+.3f} seconds).",
                adjusted, after.resynchronizations, after.offsetSeconds)) } });
        }
    }

    // An onset is noted when a loud packet starts more than onsetQuiet after the previous loud
    // packet ended and no onset is pending. The next non-empty partial in emit turns it into a
    // latency sample.
    if (level >= onsetLevel) {
        if (!m_pendingOnset && packet.start - m_lastLoud > onsetQuiet) {
            m_pendingOnset = packet.start;
        }
        m_lastLoud = packet.end;
    }
    return level;
}

double AudioSpeechChannel::feed(const AudioPacket& packet)
{
    // Returns without touching the timeline when the run has stopped, the channel is finishing, or
    // no session format is set.
    if (!m_authority->acceptsResults() || m_finishing || !m_format || !m_inputOpen) {
        return 0;
    }
    const PcmFormat format = *m_format;
    const std::optional<double> gap = m_timeline.prepare(packet, m_origin, format.sampleRate);
    if (gap) {
        // After a discontinuity, a fresh converter is made so conversion state from before the gap
        // does not carry into the new audio.
        m_converter = std::make_unique<AudioPCMConverter>();
        bool bridged = false;
        const std::optional<AudioAnalyzerTimeline::Interval> bridge
            = m_timeline.bridgeInterval(m_origin, m_authority->cutoff());
        // The timeline is advanced past the bridge only if the silence was actually enqueued, and
        // the notice says "bridged" only in that case.
        if (bridge && m_authority->acceptsResults()) {
            if (std::optional<PcmBuffer> silence
                = AudioPCMConverter::silence(bridge->frames, format);
                silence
                && m_session->yield(std::move(*silence), bridge->start) == Enqueue::enqueued) {
                m_timeline.accept(bridge->end);
                bridged = true;
            }
        }
        const std::string seconds = fmt::format("{:.6f}", *gap);
        notice({ CaptureEvent::Gap { bridged
                ? named(": " + seconds
                    + " seconds of captured audio are missing on the host timeline. The interval "
                      "was offered to local speech as explicit silence to keep later words "
                      "aligned; the missing audio was not recovered.")
                : named(": captured audio has a " + seconds
                    + "-second host gap; speech conversion restarted without closing that "
                      "gap.") } });
    }
    ConvertedAudio converted = m_converter->convert(packet.buffer, format);
    const double level = converted.level;
    if (converted.buffer.frameLength() == 0 || !m_authority->acceptsResults()) {
        return level;
    }
    const std::optional<AudioAnalyzerTimeline::Interval> span
        = m_timeline.interval(converted.buffer.frameLength(), m_origin, m_authority->cutoff());
    if (!span) {
        return level;
    }
    converted.buffer.setFrameLength(span->frames);
    switch (m_session->yield(std::move(converted.buffer), span->start)) {
    case Enqueue::enqueued:
        m_timeline.accept(span->end);
        // Only enqueued audio widens m_firstAudio and m_lastAudio, and receive uses these bounds
        // to clip final results.
        m_firstAudio = m_firstAudio ? std::min(*m_firstAudio, packet.start) : packet.start;
        m_lastAudio = m_lastAudio ? std::max(*m_lastAudio, packet.end) : packet.end;
        return level;
    case Enqueue::dropped:
        notice({ CaptureEvent::Gap { named(fmt::format(
            ": local speech input was full; audio {} was dropped ({}\u2013{} host seconds).",
            packet.sequence, shortestDecimal(packet.start), shortestDecimal(packet.end))) } });
        return level;
    case Enqueue::terminated:
        throw AudioCaptureError::unavailable(
            named(": the local speech input closed unexpectedly."));
    }
    // Reached only for an Enqueue value outside the three handled cases.
    throw AudioCaptureError::unavailable(named(": unknown local speech input state."));
}

void AudioSpeechChannel::receive(SpeechResult result)
{
    if (!open()) {
        return;
    }
    const std::string text = trimmed(normalizedText(result.text));
    if (!result.isFinal) {
        const double now = m_authority->clock().now();
        // Partials are throttled to one per partialInterval and cut to maximumCharacters
        // graphemes. Empty or throttled partials are dropped silently.
        if (!text.empty() && now - m_lastPartial >= partialInterval) {
            m_lastPartial = now;
            emit({ CaptureEvent::Partial { graphemePrefix(text, maximumCharacters), m_channel } });
        }
        return;
    }
    // A final result with no spoken content still clears the channel's shown partial.
    if (!AudioSpeechText::hasSpokenContent(text)) {
        emit({ CaptureEvent::Partial { "", m_channel } });
        return;
    }
    const double start = result.start.seconds();
    const double duration = result.duration.seconds();
    // A final result with a non-finite or negative time, or one arriving before any audio was
    // enqueued, fails the whole run rather than just this channel.
    if (!std::isfinite(start) || !std::isfinite(duration) || duration < 0 || !m_firstAudio
        || !m_lastAudio) {
        m_signals->fail(
            named(": local speech returned finalized text without a valid audio interval."));
        return;
    }
    const AudioAnalyzerTimeline::HostRange host = m_timeline.hostRange(start, duration);
    // Example: origin 100, host range 2–5, first audio 101, last audio 104.5, cutoff 110. Start is
    // max(101, 102) = 102 and end is min(105, 110, 104.5) = 104.5.
    const double startUptime = std::max(*m_firstAudio, m_origin + host.start);
    const double endUptime = std::min({ m_origin + host.end, m_authority->cutoff(), *m_lastAudio });
    if (startUptime > endUptime) {
        notice({ CaptureEvent::Gap {
            named(": a final speech result fell outside the authorized capture interval and was "
                  "discarded.") } });
        return;
    }
    // Only texts that fit in one chunk are deduplicated, using a key such as "102:104.5:hello". A
    // longer text clears the key, so it is never treated as a repeat.
    if (graphemeCount(text) <= maximumCharacters) {
        std::string key
            = shortestDecimal(startUptime) + ":" + shortestDecimal(endUptime) + ":" + text;
        if (key == m_lastFinalKey) {
            return;
        }
        m_lastFinalKey = std::move(key);
    } else {
        m_lastFinalKey.clear();
    }
    sendTranscripts(text, startUptime, endUptime);
    emit({ CaptureEvent::Partial { "", m_channel } });
}

void AudioSpeechChannel::sendTranscripts(const std::string& text, double start, double end)
{
    // The boundaries include the end offset, so grapheme i spans boundaries[i] to boundaries[i+1].
    // With a chunk size of 3 and 7 graphemes, the chunks are graphemes 0–3, 3–6 and 6–7, and every
    // chunk carries the same start and end. The loop stops once the channel closes.
    const std::vector<std::size_t> boundaries = graphemeBoundaries(text);
    for (std::size_t first = 0; first + 1 < boundaries.size() && open();
         first += maximumCharacters) {
        const std::size_t last = std::min(first + maximumCharacters, boundaries.size() - 1);
        std::string chunk = text.substr(boundaries[first], boundaries[last] - boundaries[first]);
        if (AudioSpeechText::hasSpokenContent(chunk)) {
            emit({ CaptureEvent::Transcript { std::move(chunk), m_channel, start, end } });
        }
    }
}

void AudioSpeechChannel::emit(CaptureEvent event)
{
    if (!open()) {
        return;
    }
    using Meter = AudioCaptureAuthority::Diagnostics::Channel;
    const double now = m_authority->clock().now();
    // Empty partials are sent without metering. A pending onset is used for at most one latency
    // sample, while each transcript records the delay from its audio end to now.
    if (const auto* partial = std::get_if<CaptureEvent::Partial>(&event.value);
        partial != nullptr && !partial->text.empty()) {
        m_meter.add(&Meter::partials);
        if (m_pendingOnset) {
            m_meter.noteLatency(now - *m_pendingOnset, std::nullopt);
            m_pendingOnset.reset();
        }
    } else if (const auto* transcript = std::get_if<CaptureEvent::Transcript>(&event.value)) {
        m_meter.add(&Meter::finals);
        m_meter.noteLatency(std::nullopt, now - transcript->endUptime);
    }
    m_mailbox->send(std::move(event));
}

void AudioSpeechChannel::resultsEnded(std::optional<std::string> error)
{
    // An end of results during finishing, or after the run stopped, is expected and ignored.
    // Otherwise it fails the whole run.
    if (m_finishing || !m_authority->acceptsResults()) {
        return;
    }
    std::string text = named(": local speech stopped unexpectedly");
    if (error) {
        text += ": " + *error;
    }
    m_signals->fail(text + ". Capture must be started again explicitly.");
}

void AudioSpeechChannel::finish(std::function<void()> done)
{
    // A second call does nothing but run its own done at once.
    if (m_finishing) {
        if (done) {
            done();
        }
        return;
    }
    m_finishing = true;
    if (m_session && m_inputOpen) {
        m_session->finishInput();
    }
    m_inputOpen = false;
    // With no session, or a run that no longer accepts results, finalization is skipped and done
    // runs synchronously.
    if (!m_authority->acceptsResults() || !m_session) {
        cancel();
        if (done) {
            done();
        }
        return;
    }
    m_finishDone = std::move(done);
    m_finishDecided = false;
    const std::weak_ptr<AudioSpeechChannel> weak = weak_from_this();
    Executor& strand = m_strand;
    // The finalization callback and the finishLimit timer both post to concludeFinish on the
    // strand, and whichever arrives first decides.
    m_session->finalizeAndFinishThroughEndOfInput(
        [weak, &strand](std::optional<std::string> error) {
            strand.post([weak, error = std::move(error)]() mutable {
                if (const auto channel = weak.lock()) {
                    channel->concludeFinish(error ? Finish::failed : Finish::finished, error);
                }
            });
        });
    CancelToken timer;
    m_finishTimer = timer;
    m_strand.postAfter(
        std::chrono::duration_cast<Executor::Duration>(std::chrono::duration<double>(finishLimit)),
        [weak] {
            if (const auto channel = weak.lock()) {
                channel->concludeFinish(Finish::timedOut, std::nullopt);
            }
        },
        timer);
}

void AudioSpeechChannel::concludeFinish(Finish outcome, std::optional<std::string> message)
{
    // m_finishDecided makes the first outcome win. When no done is waiting, the call does nothing.
    if (m_finishDecided || !m_finishDone) {
        return;
    }
    m_finishDecided = true;
    if (m_finishTimer) {
        m_finishTimer->cancel();
        m_finishTimer.reset();
    }
    // A timeout or failure closes the channel and hands the still-running session to the keeper.
    // The trailing empty partial below is then suppressed, because notice checks open().
    if (outcome == Finish::timedOut) {
        notice({ CaptureEvent::Failure {
            named(": local speech finalization exceeded 12 seconds; remaining transient audio was "
                  "cancelled.") } });
        m_acceptsChannelResults = false;
        requestNativeCancellation();
    } else if (outcome == Finish::failed) {
        notice({ CaptureEvent::Failure {
            named(": local speech could not finalize: " + message.value_or("unknown error")) } });
        m_acceptsChannelResults = false;
        requestNativeCancellation();
    }
    m_session.reset();
    m_format.reset();
    notice({ CaptureEvent::Partial { "", m_channel } });
    // m_finishDone is cleared before done runs, so a later concludeFinish call returns early.
    std::function<void()> done = std::move(m_finishDone);
    m_finishDone = nullptr;
    done();
}

void AudioSpeechChannel::cancel()
{
    // After cancel, the channel never accepts results or input again, and its audio bounds and
    // dedupe key start empty.
    m_finishing = true;
    m_acceptsChannelResults = false;
    if (m_session && m_inputOpen) {
        m_session->finishInput();
    }
    m_inputOpen = false;
    requestNativeCancellation();
    m_session.reset();
    m_format.reset();
    m_firstAudio.reset();
    m_lastAudio.reset();
    m_lastFinalKey.clear();
}

void AudioSpeechChannel::requestNativeCancellation()
{
    // Runs at most once per channel and does nothing without a session. The keeper's shared
    // ownership keeps the session alive after m_session is reset.
    if (m_cancellationRequested || !m_session) {
        return;
    }
    m_cancellationRequested = true;
    // The session may still be decoding: the keeper holds it until it reports that it stopped.
    m_keeper->cancel(m_session, m_strand);
}

} // namespace norvail
