#pragma once

#include "core/capture/pcm.h"

#include <cstdint>
#include <deque>
#include <optional>

// Where each captured packet's converted samples go on the speech analyzer's own sample
// timeline. Packets arrive stamped in host seconds; the analyzer counts whole ticks at its
// sample rate. Along the way the timeline tells clock jitter (ignored), small clock steps
// (absorbed), real gaps (skipped, short ones filled with silence) and audio running backwards
// (an error) apart, trims at the capture cutoff and maps recognised times back to host seconds.
namespace norvail {

struct AudioPacket;

class AudioAnalyzerTimeline {
public:
    static constexpr double maximumClockJitter = 0.002;
    static constexpr double maximumAbsorbedStep = 0.004;
    static constexpr double maximumBackwardJitter = 0.008;
    static constexpr double maximumClockDeviation = 0.02;
    static constexpr double maximumRetractableGap = 0.2;
    static constexpr double maximumBridgedGap = 4;
    static constexpr std::size_t anchorCapacity = 128;

    struct Ledger {
        std::int64_t gaps = 0;
        double gapSeconds = 0;
        std::int64_t bridged = 0;
        double bridgedSeconds = 0;
        std::int64_t offered = 0;
        std::int64_t accepted = 0;
        std::int64_t acceptedFrames = 0;
        std::int64_t retractions = 0;
        double retractedSeconds = 0;
        std::int64_t absorbedSteps = 0;
        double absorbedSeconds = 0;
        std::int64_t resynchronizations = 0;
        double resynchronizedSeconds = 0;
        double offsetSeconds = 0;
        friend bool operator==(const Ledger&, const Ledger&) = default;
    };

    // What the timeline reads of a packet.
    struct PacketTiming {
        double start = 0;
        double end = 0;
        double sourceRate = 0;
        std::uint32_t frames = 0;
        std::int64_t sequence = 0;
        bool estimatedClock = false;
    };

    struct Interval {
        Ticks start;
        Ticks end;
        std::uint32_t frames = 0;
        friend bool operator==(const Interval&, const Interval&) = default;
    };

    struct Anchor {
        std::int64_t tick = 0;
        double offset = 0;
    };

    // Places the packet; the length of the gap recorded in front of it, if any. Throws
    // AudioCaptureError::unavailable.
    std::optional<double> prepare(const AudioPacket& packet, double origin, double sampleRate);
    std::optional<double> prepare(const PacketTiming& packet, double origin, double sampleRate);
    // The pending silence bridge, if any.
    std::optional<Interval> bridgeInterval(double origin, double cutoff);
    // The next interval of at most `frames` ticks, trimmed at the cutoff; nothing when none of
    // it lies before the cutoff.
    std::optional<Interval> interval(std::uint32_t frames, double origin, double cutoff);
    // The analyzer accepted the interval last handed out.
    void accept(Ticks end);

    // Analyzer seconds to host seconds relative to the origin.
    struct HostRange {
        double start = 0;
        double end = 0;
    };
    [[nodiscard]] HostRange hostRange(double start, double duration) const;
    [[nodiscard]] double hostOffset(double at) const;

    [[nodiscard]] const Ledger& ledger() const noexcept { return m_ledger; }
    [[nodiscard]] std::optional<Ticks> nextStart() const noexcept { return m_nextStart; }
    [[nodiscard]] std::optional<std::int32_t> scale() const noexcept { return m_scale; }
    [[nodiscard]] std::int64_t bridgeTicks() const noexcept { return m_bridgeTicks; }
    [[nodiscard]] std::optional<double> baseline() const noexcept { return m_baseline; }
    [[nodiscard]] std::optional<double> pending() const noexcept { return m_pending; }
    [[nodiscard]] double sourceSeconds() const noexcept { return m_sourceSeconds; }
    [[nodiscard]] double deviation() const noexcept { return m_deviation; }
    [[nodiscard]] const std::deque<Anchor>& anchors() const noexcept { return m_anchors; }
    [[nodiscard]] double earliestOffset() const noexcept { return m_earliestOffset; }

private:
    enum class Rounding { up, down };
    static Ticks time(double seconds, std::int32_t scale, Rounding rounding);

    std::optional<double> m_baseline;
    double m_previousResidual = 0;
    std::optional<double> m_pending;
    double m_lastDuration = 0;
    bool m_previousEstimated = false;
    double m_sourceOrigin = 0;
    double m_sourceSeconds = 0;
    std::optional<std::int64_t> m_lastSequence;
    double m_unprovenGap = 0;
    std::optional<Ticks> m_nextStart;
    std::optional<std::int32_t> m_scale;
    std::int64_t m_bridgeTicks = 0;
    bool m_offeringBridge = false;
    std::int64_t m_offeredFrames = 0;
    double m_deviation = 0;
    double m_offset = 0;
    std::deque<Anchor> m_anchors;
    double m_earliestOffset = 0;
    std::optional<Ticks> m_acceptedEnd;
    Ledger m_ledger;
};

} // namespace norvail
