/*
 * Places fixed-size packets of a stream on the host timeline. PulseAggregator gathers incoming
 * fragments into a staging buffer and remembers the measured and estimated start of each packet's
 * first frame. When a packet fills, it asks SampleClock::place for the packet's stamp, then copies
 * the packet through the scratch into the pool. SampleClock keeps an anchor, the slew accumulated
 * since it, and a frame count; only flush, reset or its own re-anchoring decisions start a new
 * anchor.
 */
#include "core/capture/clock_recovery.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvail {

SampleClock::SampleClock(double sampleRate)
    : m_rate(sampleRate)
{
}

void SampleClock::reanchor() noexcept
{
    m_anchored = false;
}

PacketStamp SampleClock::place(
    std::uint32_t frames, std::optional<double> measuredStart, double estimatedStart) noexcept
{
    // A non-finite measurement counts as absent, so it can become neither the anchor nor the
    // error.
    if (measuredStart && !std::isfinite(*measuredStart))
        measuredStart.reset();
    // Settling covers the first packet after any break and the first settleSeconds of stream audio
    // after it.
    const bool settling
        = !m_anchored || static_cast<double>(m_streamFrames) / m_rate < settleSeconds;
    // The measurement is held to no earlier than estimatedStart − openingLead; an estimate of 10.0
    // with a measurement of 9.5 becomes 9.9.
    if (measuredStart && settling)
        measuredStart = std::max(*measuredStart, estimatedStart - openingLead);
    if (!m_anchored) {
        m_anchored = true;
        // An anchor taken from the receipt estimate stays flagged until a measurement agrees with
        // the clock within maximumSlew.
        m_estimatedAnchor = !measuredStart;
        m_anchor = measuredStart ? *measuredStart : estimatedStart;
        m_slew = 0;
        m_frames = frames;
        m_streamFrames = frames;
        m_leads = 0;
        m_lastError = 0;
        ++m_anchors;
        return { m_anchor, m_estimatedAnchor };
    }
    // The prediction is the anchor, plus the corrections so far, plus the frames already placed at
    // the stream's rate; at 48 kHz after 4,800 frames that is anchor + slew + 0.1 s.
    const double predicted = m_anchor + m_slew + static_cast<double>(m_frames) / m_rate;
    double start = predicted;
    m_streamFrames += frames;
    if (measuredStart) {
        const double error = *measuredStart - predicted;
        // While settling, a lead over settleLead re-anchors once two consecutive errors differ by
        // at most settleAgreement. After settling, a lead over reanchorLead must occur on two
        // packets in a row, counted in m_leads. Only leads re-anchor, never lags.
        const bool reanchoring = settling
            ? error > settleLead && std::fabs(error - m_lastError) <= settleAgreement
            : error > reanchorLead && ++m_leads >= 2;
        m_lastError = error;
        if (reanchoring) {
            m_anchor = *measuredStart;
            m_slew = 0;
            m_frames = frames;
            m_leads = 0;
            m_lastError = 0;
            m_estimatedAnchor = false;
            ++m_anchors;
            return { m_anchor, false };
        }
        // Any reading within reanchorLead breaks the run of leads.
        if (error <= reanchorLead)
            m_leads = 0;
        const double slew = settling ? settleSlew : maximumSlew;
        // Each packet moves the clock at most `slew` seconds toward the measurement; an error of
        // 0.002 s after settling shifts it by 0.0005 s.
        const double correction = std::clamp(error, -slew, slew);
        m_slew += correction;
        start += correction;
        if (m_estimatedAnchor && std::fabs(error) <= maximumSlew)
            m_estimatedAnchor = false;
    } else if (m_estimatedAnchor) {
        // Without any latency, follow the receipt estimate just as gently.
        const double correction = std::clamp(estimatedStart - predicted, -maximumSlew, maximumSlew);
        m_slew += correction;
        start += correction;
    }
    // Frames are counted after the stamp is taken, so the next prediction lands on this packet's
    // end.
    m_frames += frames;
    return { start, m_estimatedAnchor };
}

PulseAggregator::PulseAggregator(
    const PcmFormat& format, const CaptureClock& clock, std::shared_ptr<AudioPacketPool> pool)
    : m_format(format)
    , m_pool(std::move(pool))
    , m_scratch(clock)
    , m_clock(format.sampleRate)
    , m_staging(std::make_unique<std::byte[]>(static_cast<std::size_t>(packetFrames)
          * std::max<std::uint32_t>(format.bytesPerFrame, 1)))
{
}

void PulseAggregator::append(
    const void* data, std::size_t bytes, double receipt, std::optional<double> latency) noexcept
{
    const std::uint32_t frameBytes = m_format.bytesPerFrame;
    if (frameBytes == 0 || data == nullptr)
        return;
    const auto* from = static_cast<const std::byte*>(data);
    // Trailing bytes short of a whole frame are ignored.
    const std::size_t fragmentFrames = bytes / frameBytes;
    const double fragment = static_cast<double>(fragmentFrames) / m_format.sampleRate;
    std::size_t frames = fragmentFrames;
    std::size_t done = 0;
    while (frames > 0) {
        if (m_held == 0) {
            // The first held frame starts here: its measured time is the fragment's start plus
            // the frames of it already published.
            const double offset = static_cast<double>(done) / m_format.sampleRate;
            m_measuredStart
                = latency ? std::optional<double>(receipt - *latency + offset) : std::nullopt;
            // The receipt marks the fragment's end, so the estimate steps back by the fragment's
            // full duration and forward by the frames already taken; 480 frames at 48 kHz received
            // at 5.0 with 200 taken gives 5.0 − 0.01 + 0.0041667.
            m_estimatedStart = receipt - fragment + offset;
        }
        // One fragment may complete one packet and start the next; the loop publishes each packet
        // as it fills.
        const std::size_t take = std::min<std::size_t>(frames, packetFrames - m_held);
        std::memcpy(m_staging.get() + static_cast<std::size_t>(m_held) * frameBytes,
            from + done * frameBytes, take * frameBytes);
        m_held += static_cast<std::uint32_t>(take);
        done += take;
        frames -= take;
        if (m_held == packetFrames)
            publish();
    }
}

void PulseAggregator::publish() noexcept
{
    if (m_held == 0)
        return;
    const PacketStamp stamp = m_clock.place(m_held, m_measuredStart, m_estimatedStart);
    // The start is rounded to whole nanoseconds; a negative start is published with an invalid
    // presentation time instead.
    const std::int64_t nanoseconds = std::llround(stamp.start * 1e9);
    const AudioBuffer buffer { m_format.channelsPerFrame, m_held * m_format.bytesPerFrame,
        m_staging.get() };
    SampleBufferView view;
    view.format = m_format;
    view.buffers = { &buffer, 1 };
    view.sampleCount = m_held;
    view.presentationTime = stamp.start >= 0 ? PresentationTime::nanoseconds(nanoseconds)
                                             : PresentationTime::invalid();
    view.startEstimated = stamp.estimated;
    m_scratch.copy(view, *m_pool);
    // Clearing the held count makes the next append record fresh start times.
    m_held = 0;
}

void PulseAggregator::flush() noexcept
{
    publish();
    // The clock re-anchors only after publishing, so the partial packet still takes the old
    // clock's stamp.
    m_clock.reanchor();
}

void PulseAggregator::reset() noexcept
{
    m_held = 0;
    m_clock.reanchor();
}

} // namespace norvail
