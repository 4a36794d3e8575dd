#pragma once

#include "core/capture/pcm.h"
#include "core/capture/scratch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Packet times for sources whose own stamps are unsteady. The sound server reports a receipt
// time and a latency estimate per fragment; their difference wanders while the estimate
// converges and may come with either sign. A sample clock runs from an anchor at the stream's
// own rate, slews a little towards the measured stamps and re-anchors only when the stream
// really broke, so steady playback gets steady packet times.
namespace norvail {

struct PacketStamp {
    double start = 0;
    bool estimated = false; // the anchor came from the receipt time, not a measured latency
    friend bool operator==(const PacketStamp&, const PacketStamp&) = default;
};

class SampleClock {
public:
    // Largest correction towards the measured stamp per packet.
    static constexpr double maximumSlew = 0.0005;
    // A measured stamp this far ahead of the clock, twice in a row, re-anchors it.
    static constexpr double reanchorLead = 0.25;
    // The sound server may report a latency far too large when a stream opens (a monitor read
    // 0.4–0.6 s too much for its first fifth of a second, the excess falling away over the
    // next half second), and a little too large for a while on other starts: the clock
    // anchored on it runs early, and `reanchorLead` with `maximumSlew` alone would leave that
    // lead for seconds, the stream misplaced against the other one all that time. Until
    // `settleSeconds` of audio have passed, the clock slews by up to `settleSlew` per packet
    // (within the analyzer timeline's jitter, so no step shows there), and a lead beyond
    // `settleLead` re-anchors once two readings in a row agree on it within `settleAgreement`,
    // so a latency still falling is followed with one step rather than many.
    //
    // A latency that large also sets the anchor itself too early, and the clock slews further
    // the wrong way while it lasts. While the clock settles, a measured start is therefore
    // trusted only up to `openingLead` before the receipt estimate (which can only be late, by
    // what the server and the client held the audio): earlier readings count as that bound.
    // The clock then starts no further from the truth than `openingLead` plus the server's
    // true latency, and slews the rest off, with no step.
    static constexpr double openingLead = 0.1;
    static constexpr double settleLead = 0.15;
    static constexpr double settleSlew = 0.0015;
    static constexpr double settleAgreement = 0.006;
    static constexpr double settleSeconds = 3;

    explicit SampleClock(double sampleRate);

    // The start of the next packet of `frames` frames. `measuredStart` is receipt − latency for
    // its first frame when a latency is known; `estimatedStart` is what the receipt alone says
    // (the receipt less the duration of what arrived with it).
    PacketStamp place(
        std::uint32_t frames, std::optional<double> measuredStart, double estimatedStart) noexcept;
    // The stream broke (a hole, an overflow, a re-attach or an uncork): the next packet anchors
    // afresh, and the clock settles again.
    void reanchor() noexcept;

    [[nodiscard]] bool anchored() const noexcept { return m_anchored; }
    [[nodiscard]] std::int64_t anchors() const noexcept { return m_anchors; }

private:
    double m_rate;
    bool m_anchored = false;
    bool m_estimatedAnchor = false;
    double m_anchor = 0;
    double m_slew = 0;
    std::uint64_t m_frames = 0;
    std::uint64_t m_streamFrames = 0; // since the first anchor after a break
    int m_leads = 0;
    double m_lastError = 0;
    std::int64_t m_anchors = 0;
};

// Collects a stream's small fragments into packets of a fixed size in preallocated memory,
// stamps each packet with a sample clock and hands it to the packet pool through the
// sample-buffer scratch. Used on the sound server's thread only; never allocates there.
class PulseAggregator {
public:
    static constexpr std::uint32_t packetFrames = 1'024;

    // `format` must be interleaved; `clock` gives receipt times to the scratch and must outlive
    // the aggregator.
    PulseAggregator(
        const PcmFormat& format, const CaptureClock& clock, std::shared_ptr<AudioPacketPool> pool);

    // Appends one fragment of whole frames read at `receipt` host seconds; `latency` is the
    // stream's signed latency estimate, when it has one. Publishes every packet it completes.
    void append(const void* data, std::size_t bytes, double receipt,
        std::optional<double> latency) noexcept;
    // A hole, an overflow, a re-attach or a stop: publishes the partial packet and re-anchors.
    void flush() noexcept;
    // Drops a partial packet without publishing it and re-anchors.
    void reset() noexcept;

    [[nodiscard]] const PcmFormat& format() const noexcept { return m_format; }
    [[nodiscard]] const SampleClock& sampleClock() const noexcept { return m_clock; }
    [[nodiscard]] std::uint32_t heldFrames() const noexcept { return m_held; }

private:
    void publish() noexcept;

    PcmFormat m_format;
    std::shared_ptr<AudioPacketPool> m_pool;
    AudioSampleBufferScratch m_scratch;
    SampleClock m_clock;
    std::unique_ptr<std::byte[]> m_staging;
    std::uint32_t m_held = 0;
    std::optional<double> m_measuredStart; // of the first held frame
    double m_estimatedStart = 0; // of the first held frame, from its receipt alone
};

} // namespace norvail
