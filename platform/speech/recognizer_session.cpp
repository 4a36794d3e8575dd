/*
 * Runs one speech session over a Recognizer. Capture callers on any thread queue float buffers
 * through yield, and a decoder thread started by start drains the queue, converts each buffer to
 * 16-bit samples, feeds the recogniser and maps its fed-sample ranges back onto input ticks for
 * the sink. prepareToAnalyze must build the recogniser before start is called, and finishInput,
 * finalizeAndFinishThroughEndOfInput and cancelAndFinishNow decide how the thread stops. The queue
 * and the stop flags are shared under m_lock and signalled through m_wake, while the recogniser,
 * the timeline map and the sample buffer belong to the thread alone. When run ends it records
 * m_ended and the failure, then calls the sink's ended callback, then any waiting finalisation and
 * cancellation callbacks.
 */
#include "platform/speech/recognizer_session.h"

#include "core/capture/capture_types.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace norvail {

namespace {

// Maps a float sample in [-1, 1] to 16-bit. NaN and infinities become silence and values outside
// the range are clamped, so 1.5 gives 32767 and -0.5 gives lround(-16383.5) = -16384.
std::int16_t toSample(float value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    const float scaled = std::clamp(value, -1.0F, 1.0F) * 32767.0F;
    return static_cast<std::int16_t>(std::lround(scaled));
}

} // namespace

RecognizerSession::RecognizerSession(
    int sampleRate, std::function<std::unique_ptr<Recognizer>()> makeRecognizer)
    : m_rate(sampleRate)
    , m_makeRecognizer(std::move(makeRecognizer))
{
}

// Sets the cancel flag and drops queued input under the lock before waking the thread, so a
// waiting run sees m_cancelled and leaves. The join makes sure no callback from the thread is
// still running when the members are destroyed.
RecognizerSession::~RecognizerSession()
{
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        m_inputs.clear();
    }
    m_wake.notify_all();
    if (m_decoder.joinable()) {
        m_decoder.join();
    }
    // A decoder's model is the bulk of a call's memory; the allocator keeps freed pages for
    // reuse unless asked to hand them back.
    if (m_recognizer) {
        m_recognizer.reset();
        malloc_trim(0);
    }
}

// This is the only format the session accepts: mono, non-interleaved 32-bit float at the session's
// rate. Both prepareToAnalyze and yield compare against it.
std::optional<PcmFormat> RecognizerSession::bestAvailableAudioFormat()
{
    return makePcmFormat(PcmCommonFormat::float32, m_rate, 1, /*interleaved=*/false);
}

// Rejects any other format, then builds the recogniser only once, so a second call returns without
// loading again. A factory exception, a null recogniser or one at another sample rate all surface
// as AudioCaptureError.
void RecognizerSession::prepareToAnalyze(const PcmFormat& format)
{
    if (format != bestAvailableAudioFormat()) {
        throw AudioCaptureError::unavailable(
            "Local speech needs mono 32-bit float audio at its own sample rate.");
    }
    if (m_recognizer) {
        return;
    }
    try {
        m_recognizer = m_makeRecognizer();
    } catch (const std::exception& error) {
        throw AudioCaptureError::unavailable(
            std::string("Local speech could not load its model: ") + error.what() + ".");
    }
    if (!m_recognizer || m_recognizer->sampleRate() != m_rate) {
        throw AudioCaptureError::unavailable("Local speech could not load its model.");
    }
}

// Must follow a successful prepareToAnalyze and may succeed only once. The sink is stored before
// the thread starts, so run can read it without the lock.
void RecognizerSession::start(ResultSink sink)
{
    if (m_decoder.joinable() || !m_recognizer) {
        throw AudioCaptureError::unavailable("Local speech was started before it was prepared.");
    }
    m_sink = std::move(sink);
    m_decoder = std::thread([this] { run(); });
}

// Drops buffers of the wrong format or without a numeric start. Once input is finished, the
// session is cancelled or ended, or it was never started, every buffer is refused. When
// inputCapacity buffers are already waiting, the new one is dropped rather than blocking the
// caller.
Enqueue RecognizerSession::yield(PcmBuffer buffer, Ticks start)
{
    if (!start.isNumeric() || buffer.format() != bestAvailableAudioFormat()) {
        return Enqueue::dropped;
    }
    // The channel hands out ticks at the analyzer's own rate; anything else is rescaled.
    std::int64_t tick = start.value;
    // For example, a start of 48000 at scale 48000 in a 16000 Hz session becomes tick 16000.
    if (start.scale != m_rate) {
        tick = std::llround(static_cast<double>(start.value) * m_rate / start.scale);
    }
    {
        std::lock_guard lock(m_lock);
        if (m_inputFinished || m_cancelled || m_ended || !m_decoder.joinable()) {
            return Enqueue::terminated;
        }
        if (m_inputs.size() >= inputCapacity) {
            return Enqueue::dropped;
        }
        m_inputs.push_back({ std::move(buffer), tick });
    }
    m_wake.notify_one();
    return Enqueue::enqueued;
}

// Only marks the end of input. The thread keeps draining what is queued and then waits, because
// run stops on finished input only once a finalisation callback is also set.
void RecognizerSession::finishInput()
{
    {
        std::lock_guard lock(m_lock);
        m_inputFinished = true;
    }
    m_wake.notify_one();
}

// While the thread runs, done is kept for run to call after the queue is drained and the last
// utterance closed. Otherwise it is called at once with the stored failure, or with a message when
// the thread was never started, and an ended thread with no failure answers nullopt.
void RecognizerSession::finalizeAndFinishThroughEndOfInput(
    std::function<void(std::optional<std::string>)> done)
{
    std::optional<std::string> answer;
    {
        std::lock_guard lock(m_lock);
        m_inputFinished = true;
        if (!m_ended && m_decoder.joinable()) {
            m_finalized = std::move(done);
        } else {
            answer = m_failure;
            if (!m_decoder.joinable() && !answer) {
                answer = "local speech was never started";
            }
        }
    }
    if (done) {
        done(answer);
        return;
    }
    m_wake.notify_one();
}

// Clears queued input and sets the flag the thread checks before taking each input, so a buffer
// already being decoded is still finished. If the thread already ended or never started, done runs
// here; otherwise run calls it after stopping.
void RecognizerSession::cancelAndFinishNow(std::function<void()> done)
{
    bool now = false;
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        m_inputs.clear();
        if (m_ended || !m_decoder.joinable()) {
            now = true;
        } else {
            m_cancelledDone = std::move(done);
        }
    }
    m_wake.notify_one();
    if (now && done) {
        done();
    }
}

// Only the first frameLength samples of channel 0 count, capped by the channel's size. When
// placing the buffer reports a jump, the open utterance is closed before the new samples are fed.
void RecognizerSession::process(const Input& input, std::vector<RecognizerResult>& results)
{
    const std::span<const float> samples = input.buffer.floatChannel(0).first(
        std::min<std::size_t>(input.buffer.frameLength(), input.buffer.floatChannel(0).size()));
    if (samples.empty()) {
        return;
    }
    if (m_map.place(input.start, static_cast<std::int64_t>(samples.size()))) {
        // The input jumped past audio that was never fed: no utterance may span the hole.
        m_recognizer->endUtterance(results);
    }
    m_samples.resize(samples.size());
    std::ranges::transform(samples, m_samples.begin(), toSample);
    m_recognizer->feed(m_samples, results);
}

// Both ends of each result are mapped from fed samples to input ticks before a final makes the map
// forget what lies before its end, so the final itself still maps. A negative duration is clamped
// to zero, and the vector is cleared for reuse by the next batch.
void RecognizerSession::deliver(std::vector<RecognizerResult>& results)
{
    for (RecognizerResult& result : results) {
        const std::int64_t start = m_map.inputTick(result.start);
        const std::int64_t end = m_map.inputEnd(result.start, result.end);
        if (result.isFinal) {
            m_map.forgetBefore(result.end);
        }
        if (m_sink.result) {
            m_sink.result({ std::move(result.text), result.isFinal, Ticks::make(start, m_rate),
                Ticks::make(std::max<std::int64_t>(end - start, 0), m_rate) });
        }
    }
    results.clear();
}

// The thread waits until it is cancelled, has input, or is asked to finalise after input ended,
// and cancellation wins over queued input. Input is taken under the lock but decoded outside it,
// so yield never waits on decoding.
void RecognizerSession::run() noexcept
{
    std::vector<RecognizerResult> results;
    std::optional<std::string> failure;
    bool cancelled = false;
    try {
        while (true) {
            std::optional<Input> input;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] {
                    return m_cancelled || !m_inputs.empty() || (m_inputFinished && m_finalized);
                });
                if (m_cancelled) {
                    cancelled = true;
                    break;
                }
                if (!m_inputs.empty()) {
                    input.emplace(std::move(m_inputs.front()));
                    m_inputs.pop_front();
                }
            }
            if (!input) {
                // Input ended and finalisation was asked for: close the last utterance.
                m_recognizer->endUtterance(results);
                deliver(results);
                break;
            }
            process(*input, results);
            deliver(results);
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }

    // Callbacks are moved out under the lock and called after it is released, so they can call
    // back into the session without deadlocking. A cancellation that arrives after the loop
    // stopped still makes a finaliser see the cancelled message.
    std::function<void(std::optional<std::string>)> finalized;
    std::function<void()> cancelledDone;
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
        m_failure = failure;
        m_inputs.clear();
        finalized = std::move(m_finalized);
        cancelledDone = std::move(m_cancelledDone);
        cancelled = cancelled || m_cancelled;
    }
    if (m_sink.ended) {
        m_sink.ended(failure);
    }
    if (finalized) {
        finalized(cancelled ? std::optional<std::string>("local speech was cancelled") : failure);
    }
    if (cancelledDone) {
        cancelledDone();
    }
}

} // namespace norvail
