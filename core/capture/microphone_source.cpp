/*
 * Runs the microphone source. start() tries open() with voice processing when echo cancellation is
 * asked for, opens again without it on VoiceProcessingStartFailure, and reports every other
 * failure through done. Each open makes a fresh MicrophoneAttempt and gives the backend callbacks
 * that hold only weak pointers, so a callback that arrives after teardown does nothing. The
 * attempt decides route changes on the sound server's thread; a restart is posted to the main
 * executor and checked again there against the current attempt.
 */
#include "core/capture/microphone_source.h"

#include "core/capture/audio_packet_pool.h"
#include "core/capture/echo_cancellation.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/microphone_attempt.h"

#include <fmt/format.h>

namespace norvail {

std::string microphoneText::check(std::string_view operation, int code)
{
    return fmt::format("Could not {} (PulseAudio error {}).", operation, code);
}

std::string microphoneText::couldNotStart(std::string_view description)
{
    return fmt::format("The microphone could not start: {}", description);
}

std::string microphoneText::restartFailed(std::string_view reason)
{
    return fmt::format("The microphone could not restart without echo cancellation: {}. Capture "
                       "stopped; press Resume to try again.",
        reason);
}

AudioMicrophoneSource::AudioMicrophoneSource(std::shared_ptr<AudioPacketPool> pool,
    std::shared_ptr<AudioSourceSignals> signals, bool echoCancellation,
    std::optional<std::string> microphoneDeviceUID, std::shared_ptr<EchoCancellationSwitch> echo,
    Ports ports)
    : m_pool(std::move(pool))
    , m_signals(std::move(signals))
    , m_echoCancellation(echoCancellation)
    , m_deviceUID(std::move(microphoneDeviceUID))
    , m_echo(std::move(echo))
    , m_ports(ports)
{
}

AudioMicrophoneSource::~AudioMicrophoneSource()
{
    m_closed = true;
    teardown();
}

void AudioMicrophoneSource::start(StartDone done)
{
    // Clearing the mark lets a stopped source start again; open() throws cancelled while it is
    // set, for instance after a stop.
    m_closed = false;
    try {
        if (m_echoCancellation) {
            try {
                open(/*voiceProcessing=*/true);
            } catch (const VoiceProcessingStartFailure&) {
                // The note is sent before the second open, so it is sent even when that open also
                // fails.
                m_signals->note(std::string(microphoneText::echoUnavailable));
                open(/*voiceProcessing=*/false);
            }
        } else {
            open(/*voiceProcessing=*/false);
        }
    } catch (const AudioCaptureError& error) {
        done(error);
        return;
    } catch (const VoiceProcessingStartFailure&) {
        // Only an open with echo cancellation throws it, and that one is answered above.
        done(AudioCaptureError::unavailable(std::string(microphoneText::noRoute)));
        return;
    } catch (const std::exception& error) {
        done(AudioCaptureError::unavailable(error.what()));
        return;
    }
    done(std::nullopt);
}

void AudioMicrophoneSource::stop(std::function<void()> done)
{
    m_closed = true;
    teardown();
    if (done)
        done();
}

void AudioMicrophoneSource::open(bool voiceProcessing)
{
    if (m_closed)
        throw AudioCaptureError::cancelled();
    AudioCaptureAuthority& authority = m_pool->authority();
    // The authority is checked here, before anything is acquired, and again after the stream
    // verifies, so a run that stops in between ends the start.
    authority.checkStart();
    if (m_ports.access.status() != MicrophoneAuthorization::authorized)
        throw AudioCaptureError::unavailable(std::string(microphoneText::revoked));

    const auto attempt = std::make_shared<MicrophoneAttempt>(voiceProcessing, m_ports.clock);
    m_attempt = attempt;
    // The callbacks may outlive the source and the attempt, so they hold weak pointers, a copy of
    // the signals and a message built now, and never `this`; `main` is captured by reference, so
    // the executor must outlive the stream's callbacks.
    const std::weak_ptr<AudioMicrophoneSource> weak = weak_from_this();
    const std::weak_ptr<MicrophoneAttempt> weakAttempt = attempt;
    const std::shared_ptr<AudioSourceSignals> signals = m_signals;
    const std::string message(changeMessage());
    Executor& main = m_ports.main;

    MicrophoneStreamRequest request;
    request.deviceUID = m_deviceUID;
    request.voiceProcessing = voiceProcessing;
    request.pool = m_pool;
    request.attempt = attempt;
    // From the sound server's thread: decide under the attempt's lock, restart on main.
    request.changed = [weak, weakAttempt, signals, message, &main] {
        const auto changedAttempt = weakAttempt.lock();
        if (!changedAttempt)
            return;
        switch (changedAttempt->changed()) {
        case MicrophoneAttempt::Action::ignore:
            return;
        case MicrophoneAttempt::Action::fail:
            signals->fail(message);
            return;
        case MicrophoneAttempt::Action::restart:
            // The restart runs on the main thread. Both weak pointers must still lock there, and
            // restartWithoutVoiceProcessing checks again that this attempt is still the current
            // one.
            main.post([weak, weakAttempt] {
                const auto self = weak.lock();
                const auto restarting = weakAttempt.lock();
                if (self && restarting)
                    self->restartWithoutVoiceProcessing(restarting);
            });
            return;
        }
    };
    request.failed = [signals](std::string reason) { signals->fail(reason); };

    try {
        if (voiceProcessing) {
            // No meeting audio to take out, or no canceller: the start goes on without it.
            if (!m_echo || !m_echo->engage())
                throw VoiceProcessingStartFailure();
            // The flag is set right after engage succeeds, so teardown releases exactly what was
            // engaged, even when a later step throws.
            m_echoEngaged = true;
        }
        m_stream = m_ports.backend.open(std::move(request));
        m_stream->start();
        m_stream->verify();
        authority.checkStart();
        // A change between the stream starting and this point makes commit refuse. With voice
        // processing that becomes the fallback open without it; otherwise the start fails with the
        // change message.
        if (!attempt->commit()) {
            if (voiceProcessing)
                throw VoiceProcessingStartFailure();
            throw AudioCaptureError::unavailable(message);
        }
    } catch (...) {
        // Any failure releases the partial attempt, stream and echo engagement before rethrowing,
        // so a failed open leaves nothing held.
        teardown();
        throw;
    }
}

void AudioMicrophoneSource::restartWithoutVoiceProcessing(
    const std::shared_ptr<MicrophoneAttempt>& attempt)
{
    // A stale restart (another attempt has opened since), a closed source or a run that no longer
    // accepts audio drops the restart without a signal.
    if (attempt != m_attempt || m_closed || !m_pool->authority().acceptsAudio())
        return;
    teardown();
    m_signals->note(std::string(microphoneText::restarted));
    try {
        open(/*voiceProcessing=*/false);
    } catch (const std::exception& error) {
        // Failures are reported only while the run still wants audio, so a stop during the restart
        // ends quietly.
        if (!m_closed && m_pool->authority().acceptsAudio())
            m_signals->fail(microphoneText::restartFailed(error.what()));
    }
}

void AudioMicrophoneSource::teardown()
{
    if (m_attempt) {
        // The attempt is retired first, so the callbacks stop publishing and deciding before the
        // stream is closed.
        m_attempt->retire();
        m_attempt.reset();
    }
    if (m_stream) {
        // A failed close is recorded in the diagnostics rather than thrown, because stop() must
        // never fail.
        if (!m_stream->close())
            m_pool->authority().diagnostics().microphoneDisposalFailed.store(true);
        m_stream.reset();
    }
    if (m_echoEngaged) {
        m_echo->disengage();
        m_echoEngaged = false;
    }
}

} // namespace norvail
