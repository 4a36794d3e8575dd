#include "core/capture/echo_cancellation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace norvail {

EchoCancellationSwitch::EchoCancellationSwitch(EchoCancellerFactory* factory, bool hasReference)
    : m_factory(factory)
    , m_hasReference(hasReference)
{
}

bool EchoCancellationSwitch::engage()
{
    if (!m_hasReference || m_factory == nullptr)
        return false;
    std::shared_ptr<EchoCanceller> made = m_factory->make();
    if (!made || made->frameSize() == 0)
        return false;
    const std::lock_guard lock(m_mutex);
    m_current = std::move(made);
    return true;
}

void EchoCancellationSwitch::disengage()
{
    std::shared_ptr<EchoCanceller> released;
    const std::lock_guard lock(m_mutex);
    released = std::move(m_current);
}

std::shared_ptr<EchoCanceller> EchoCancellationSwitch::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_current;
}

AudioEchoStage::AudioEchoStage(std::shared_ptr<EchoCanceller> canceller)
    : m_canceller(std::move(canceller))
    , m_rate(m_canceller->rate())
    , m_frame(m_canceller->frameSize())
    , m_lead(std::max(m_canceller->referenceLead(), 0.0))
    , m_format(makePcmFormat(PcmCommonFormat::float32, m_rate, 1, /*interleaved=*/false))
{
}

std::vector<float> AudioEchoStage::convert(AudioPCMConverter& converter, const AudioPacket& packet)
{
    const ConvertedAudio converted = converter.convert(packet.buffer, m_format);
    const std::span<const float> samples = converted.buffer.floatChannel(0);
    return { samples.begin(), samples.end() };
}

void AudioEchoStage::reference(const AudioPacket& packet)
{
    const std::vector<float> samples = convert(m_farConverter, packet);
    if (samples.empty())
        return;
    if (!m_farStarted) {
        // Placed as the microphone's stamps are placed.
        m_farStarted = true;
        m_farDrift = m_nearDrift;
        m_farStart = packet.start - m_farDrift;
        holdFar(samples, 0);
        return;
    }
    const double tail = m_farStart + static_cast<double>(m_far.size()) / m_rate;
    const double deviation = packet.start - (tail - static_cast<double>(m_farDebt) / m_rate);
    if (std::abs(deviation - m_farDrift) <= contiguity) {
        // It follows on from the last audio: it goes right after it, wherever its stamp crept,
        // less what the canceller had as silence because it came late.
        m_farDrift = deviation;
        std::size_t skip = std::exchange(m_farDebt, 0);
        // Moved only once the two streams' stamps have crept apart.
        const double apart = m_farDrift - m_nearDrift;
        if (std::abs(apart) > driftLimit) {
            const auto moved = static_cast<std::size_t>(std::lround(std::abs(apart) * m_rate));
            if (apart > 0) {
                const std::size_t padded = std::min(skip, moved);
                skip -= padded;
                m_far.insert(m_far.end(), moved - padded, 0.0F);
            } else {
                skip += moved;
            }
            m_farDrift -= apart;
        }
        if (skip >= samples.size()) {
            m_farDebt = skip - samples.size();
            return;
        }
        holdFar(samples, skip);
        return;
    }
    // The stream broke: its stamp places the audio.
    m_farDebt = 0;
    const double gap = packet.start - m_farDrift - tail;
    std::size_t skip = 0;
    if (gap > farLimit) {
        // A long silence of the meeting: its audio starts a new stretch.
        m_far.clear();
        m_farStart = packet.start - m_farDrift;
    } else if (gap > contiguity) {
        m_far.insert(m_far.end(), static_cast<std::size_t>(std::lround(gap * m_rate)), 0.0F);
    } else if (gap < -contiguity) {
        // Audio of a time already given to the canceller (as silence, when it came too late).
        skip = static_cast<std::size_t>(std::lround(-gap * m_rate));
        if (skip >= samples.size())
            return;
    }
    holdFar(samples, skip);
}

void AudioEchoStage::holdFar(const std::vector<float>& samples, std::size_t skip)
{
    m_far.insert(m_far.end(), samples.begin() + static_cast<std::ptrdiff_t>(skip), samples.end());
    const auto limit = static_cast<std::size_t>(farLimit * m_rate);
    if (m_far.size() > limit) {
        const std::size_t dropped = m_far.size() - limit;
        m_far.erase(m_far.begin(), m_far.begin() + static_cast<std::ptrdiff_t>(dropped));
        m_farStart += static_cast<double>(dropped) / m_rate;
    }
}

void AudioEchoStage::capture(const AudioPacket& packet, std::int64_t lostCallbacks)
{
    const std::vector<float> samples = convert(m_nearConverter, packet);
    if (samples.empty()) {
        m_carriedLoss += lostCallbacks;
        // Its audio comes out with the next packet's, which then follows on from this one.
        if (m_lastStampEnd)
            *m_lastStampEnd += packet.end - packet.start;
        return;
    }
    // Contiguous packets stay contiguous at the canceller's rate, whatever the resampler's
    // rounding, and move as their stamps move from one packet to the next (a clock slewing
    // towards its readings moves them a little at a time, which the analyzer timeline takes as
    // jitter: gathered into one jump, the moves would show there as a gap); a real jump keeps
    // its own time.
    double start = packet.start;
    if (m_lastStampEnd && std::abs(packet.start - *m_lastStampEnd) <= contiguity) {
        const std::optional<double> lastEnd = m_segments.empty()
            ? m_lastEnd
            : std::optional<double>(m_segments.back().source.start
                + static_cast<double>(m_segments.back().frames) / m_rate);
        if (lastEnd)
            start = *lastEnd + (packet.start - *m_lastStampEnd);
    }
    m_lastStampEnd = packet.end;
    // The pairing follows the samples while the stamps only creep, as the meeting audio does.
    double pairStart = packet.start - m_nearDrift;
    if (!m_nearPairEnd && m_farStarted) {
        // Placed as the meeting audio's stamps are placed.
        m_nearDrift = m_farDrift;
        pairStart = packet.start - m_nearDrift;
    } else if (m_nearPairEnd) {
        const double deviation = packet.start - *m_nearPairEnd;
        if (std::abs(deviation - m_nearDrift) <= contiguity) {
            pairStart = *m_nearPairEnd;
            m_nearDrift = deviation;
        } else {
            pairStart = packet.start - m_nearDrift;
        }
    }
    m_nearPairEnd = pairStart + static_cast<double>(samples.size()) / m_rate;
    m_segments.push_back({ { start, packet.sequence, packet.estimatedClock }, pairStart,
        samples.size(), lostCallbacks + m_carriedLoss });
    m_carriedLoss = 0;
    m_near.insert(m_near.end(), samples.begin(), samples.end());
}

bool AudioEchoStage::feedFar(double end, bool pad)
{
    const double frameSeconds = static_cast<double>(m_frame) / m_rate;
    if (!m_farStarted) {
        if (!pad)
            return false;
        m_farStarted = true;
        m_farStart = end - frameSeconds;
        m_farDrift = m_nearDrift;
    }
    std::vector<float>& frame = m_scratch;
    frame.resize(m_frame);
    while (m_farStart + frameSeconds <= end + 0.5 / m_rate) {
        if (m_far.size() < m_frame) {
            if (!pad)
                return false;
            m_farDebt += m_frame - m_far.size();
            m_far.resize(m_frame, 0.0F);
        }
        std::copy_n(m_far.begin(), m_frame, frame.begin());
        m_far.erase(m_far.begin(), m_far.begin() + static_cast<std::ptrdiff_t>(m_frame));
        m_farStart += frameSeconds;
        if (!m_failed && !m_canceller->reverse(frame))
            m_failed = true;
    }
    return true;
}

double AudioEchoStage::nearTime() const
{
    std::size_t offset = m_nearDone;
    for (const Segment& segment : m_segments) {
        if (offset < segment.frames)
            return segment.pairStart + static_cast<double>(offset) / m_rate;
        offset -= segment.frames;
    }
    return m_segments.empty() ? 0 : m_segments.back().pairStart;
}

void AudioEchoStage::processFrame(std::span<float> frame)
{
    if (m_failed)
        return;
    m_original.assign(frame.begin(), frame.end());
    if (!m_canceller->process(frame)) {
        m_failed = true;
        std::ranges::copy(m_original, frame.begin());
    }
}

std::vector<AudioEchoStage::Output> AudioEchoStage::release(double now, bool referencePending)
{
    std::vector<Output> out;
    while (m_nearDone + m_frame <= m_near.size()) {
        const double end = nearTime() + static_cast<double>(m_frame) / m_rate;
        // Meeting audio up to the lead when it is there; once waiting has been given up, up to
        // the frame's end, as silence where it is missing.
        if (!feedFar(end + m_lead, false)) {
            const bool giveUp = !referencePending && now - end >= referenceWait;
            if (!giveUp)
                break;
            feedFar(end, true);
        }
        processFrame({ m_near.data() + m_nearDone, m_frame });
        m_nearDone += m_frame;
    }
    emit(out, /*all=*/false);
    return out;
}

std::vector<AudioEchoStage::Output> AudioEchoStage::flush()
{
    std::vector<Output> out;
    std::vector<float> frame(m_frame);
    while (m_nearDone < m_near.size()) {
        const double end = nearTime() + static_cast<double>(m_frame) / m_rate;
        feedFar(end + m_lead, /*pad=*/false);
        feedFar(end, /*pad=*/true);
        // The last frame is padded with silence, and only its real samples are kept.
        const std::size_t count = std::min(m_frame, m_near.size() - m_nearDone);
        std::fill(frame.begin(), frame.end(), 0.0F);
        std::copy_n(m_near.begin() + static_cast<std::ptrdiff_t>(m_nearDone), count, frame.begin());
        processFrame(frame);
        std::copy_n(frame.begin(), count, m_near.begin() + static_cast<std::ptrdiff_t>(m_nearDone));
        m_nearDone += count;
    }
    emit(out, /*all=*/true);
    return out;
}

void AudioEchoStage::emit(std::vector<Output>& out, bool all)
{
    const auto minimum = static_cast<std::size_t>(std::lround(outputSeconds * m_rate));
    while (!m_segments.empty() && m_segments.front().frames <= m_nearDone) {
        // The run of processed segments that join the first one: each follows on from the one
        // before it to the sample and brings no loss of its own.
        std::size_t count = 1;
        std::size_t frames = m_segments.front().frames;
        bool broken = false;
        while (count < m_segments.size() && frames < minimum) {
            const Segment& previous = m_segments[count - 1];
            const Segment& next = m_segments[count];
            const double previousEnd
                = previous.source.start + static_cast<double>(previous.frames) / m_rate;
            if (next.lostCallbacks != 0
                || next.source.estimatedClock != previous.source.estimatedClock
                || std::abs(next.source.start - previousEnd) > 0.5 / m_rate) {
                broken = true;
                break;
            }
            if (frames + next.frames > m_nearDone)
                break;
            frames += next.frames;
            ++count;
        }
        if (frames < minimum && !broken && !all)
            return;
        const Segment first = m_segments.front();
        const Segment last = m_segments[count - 1];
        m_segments.erase(
            m_segments.begin(), m_segments.begin() + static_cast<std::ptrdiff_t>(count));
        std::optional<PcmBuffer> buffer
            = PcmBuffer::make(m_format, static_cast<std::uint32_t>(frames));
        buffer->setFrameLength(static_cast<std::uint32_t>(frames));
        std::copy_n(m_near.begin(), frames, buffer->floatChannel(0).begin());
        m_near.erase(m_near.begin(), m_near.begin() + static_cast<std::ptrdiff_t>(frames));
        m_nearDone -= frames;
        const double end = first.source.start + static_cast<double>(frames) / m_rate;
        m_lastEnd = end;
        // The joined packet carries the last one's number, so the next one follows it.
        out.push_back({ AudioPacket { std::move(*buffer), first.source.start, end,
                            last.source.sequence, first.source.estimatedClock },
            first.lostCallbacks });
    }
}

} // namespace norvail
