/*
 * Places captured packets on the speech analyzer's tick timeline. prepare runs once per packet. It
 * validates the host stamps and compares the packet's start with the running source clock,
 * classifying the difference as jitter, a step to absorb, a step to hold until confirmed, a gap or
 * a backward move that throws. interval and bridgeInterval then hand out tick ranges starting at
 * m_nextStart, trimmed at the cutoff, and accept records the range the analyzer took. When the
 * host deviation drifts past maximumClockDeviation an anchor is stored, which hostOffset and
 * hostRange use to map analyzer times back to host seconds.
 */
#include "core/capture/analyzer_timeline.h"

#include "core/capture/audio_packet_pool.h"
#include "core/capture/capture_types.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvail {

namespace {

// 2^63: doubles at or beyond it do not fit an int64 tick count.
constexpr double twoTo63 = 9'223'372'036'854'775'808.0;
// 2^32: the converted frame capacity must stay below this.
constexpr double twoTo32 = 4'294'967'296.0;

[[noreturn]] void fail(const char* message)
{
    throw AudioCaptureError::unavailable(message);
}

const char* const invalidInput = "Local speech received an invalid audio time or sample rate.";
const char* const notInitialized = "The local speech timeline is not initialized.";
const char* const invalidCutoff = "The local speech cutoff is invalid.";

// R × seconds rounded to nearest, halves away from zero; 0 when out of range.
std::int64_t roundedTicks(double rate, double seconds) noexcept
{
    // Example: rate 48000 and 0.0125 seconds give 600 ticks; a product outside the int64 range
    // gives 0.
    const double ticks = std::round(rate * seconds);
    if (!std::isfinite(ticks) || ticks <= -twoTo63 || ticks >= twoTo63)
        return 0;
    return static_cast<std::int64_t>(ticks);
}

bool isWhole(double value) noexcept
{
    // NaN and infinities are never whole.
    return std::isfinite(value) && std::trunc(value) == value;
}

} // namespace

Ticks AudioAnalyzerTimeline::time(double seconds, std::int32_t scale, Rounding rounding)
{
    const char* const outside = "The local speech timestamp is outside its supported range.";
    if (!std::isfinite(seconds) || seconds < 0)
        fail(outside);
    // Example at scale 48000: 0.0100001 seconds is 480.0048 ticks, 481 rounded up and 480 rounded
    // down.
    const double exact = seconds * scale;
    const double ticks = rounding == Rounding::up ? std::ceil(exact) : std::floor(exact);
    if (!isWhole(ticks) || ticks <= -twoTo63 || ticks >= twoTo63)
        fail(outside);
    return Ticks::make(static_cast<std::int64_t>(ticks), scale);
}

std::optional<double> AudioAnalyzerTimeline::prepare(
    const AudioPacket& packet, double origin, double sampleRate)
{
    // The source rate comes from the buffer's format and the frame count from its length.
    return prepare(PacketTiming { packet.start, packet.end, packet.buffer.format().sampleRate,
                       packet.buffer.frameLength(), packet.sequence, packet.estimatedClock },
        origin, sampleRate);
}

std::optional<double> AudioAnalyzerTimeline::prepare(
    const PacketTiming& packet, double origin, double sampleRate)
{
    const double start = packet.start;
    const double end = packet.end;
    const double src = packet.sourceRate;
    const double n = packet.frames;
    const double R = sampleRate;

    // 1. Validation, before any change.
    if (!std::isfinite(origin) || !std::isfinite(start) || !std::isfinite(end) || !(start < end)
        || !(origin <= start) || !std::isfinite(src) || !(src > 0) || !(n > 0) || !isWhole(R)
        || R < 1 || R > std::numeric_limits<std::int32_t>::max())
        fail(invalidInput);
    // The converted frame count rounded up plus 32 slack must fit 32 bits. Example: 4410 frames
    // from 44100 to 48000 give 4800 + 32 = 4832.
    const double capacity = std::ceil(R * n / src) + 32;
    if (!isWhole(capacity) || capacity >= twoTo32)
        fail(invalidInput);
    // R was checked to be whole and within int32, so this cast is exact.
    const auto scale = static_cast<std::int32_t>(R);

    // 2. One analyzer rate per timeline.
    if (m_scale && *m_scale != scale)
        fail("The local speech sample rate changed. Start capture again explicitly.");

    // 3. The stamps must agree with the frame count.
    const double K = n / src;
    // K is the packet's length by its frame count; the stamps may differ from it by at most one
    // source sample. Example: 480 frames at 48000 give K = 0.01, and a span of 0.01002 passes.
    if (!std::isfinite(K) || std::fabs((end - start) - K) > 1 / src)
        fail("Local speech received an inconsistent source audio interval.");

    // 4.–5.
    const Ticks packetStart = time(start - origin, scale, Rounding::up);
    // The tolerance is at least one source sample and at most the smaller of 2 ms and half the
    // packet. Example: K = 0.01 at 48000 gives 0.002; an estimated clock widens it to K/4 =
    // 0.0025.
    double Q = std::max(1 / src, std::min(maximumClockJitter, K / 2));
    if (packet.estimatedClock)
        Q = std::max(Q, K / 4);

    // 6. A bridge never offered still takes its place.
    if (m_bridgeTicks >= 1 && m_scale && m_nextStart)
        m_nextStart = advanced(*m_nextStart, m_bridgeTicks);
    // Cleared in every case, so a bridge lasts only until the next prepare.
    m_bridgeTicks = 0;

    std::optional<double> gapLength;
    bool openedBridge = false;
    if (!m_nextStart) {
        // 7. The first packet.
        m_nextStart = packetStart;
        // The first packet defines the source origin, so its residual and baseline start at zero.
        m_baseline = 0;
        m_previousResidual = 0;
        m_sourceOrigin = start;
        m_sourceSeconds = K;
        m_lastDuration = K;
        m_lastSequence = packet.sequence;
    } else {
        // 8. Residual and step.
        double r = start - m_sourceOrigin - m_sourceSeconds;
        // r is how far this packet starts from where the frames counted so far place it; e is its
        // step from the settled baseline.
        const double baseline = m_baseline.value_or(0);
        double e = r - baseline;
        // The shorter of this and the previous packet sets the gap thresholds below.
        const double Z = std::min(K, m_lastDuration);
        // After an unproven gap, an early packet takes back up to that gap from the source clock.
        // Example: gap 0.05, Q 0.002, e = -0.049: t = 0.049, e becomes 0, and since 0.049 ≥ 0.048
        // it counts as a full retraction.
        if (m_unprovenGap > 0 && e < -Q && -e <= Q + m_unprovenGap) {
            const double t = std::min(m_unprovenGap, -e);
            m_sourceSeconds -= t;
            r += t;
            e += t;
            m_ledger.retractedSeconds += t;
            if (t >= m_unprovenGap - Q)
                m_ledger.retractions += 1;
        }
        // An unproven gap can only be retracted by the very next packet.
        m_unprovenGap = 0;
        // Example: last sequence 7 and this one 9 is a gap; 8 is not.
        const bool sequenceGap = m_lastSequence && *m_lastSequence + 1 < packet.sequence;

        // 9. Classification.
        enum class Outcome { none, hold, absorb, gap, unprovenGap } outcome = Outcome::none;
        // A step within ±Q is jitter: the baseline follows and any held step is dropped.
        if (e >= -Q && e <= Q) {
            m_baseline = r;
            m_pending.reset();
        } else if (e < -Q) {
            m_pending.reset();
            // A repeat of the previous residual confirms the earlier shift. Otherwise the allowed
            // backward step is the larger of Q and min(8 ms, 0.75·K); with K = 0.01 a step of
            // -0.006 is tolerated and -0.009 throws.
            if (std::fabs(r - m_previousResidual) <= Q)
                m_baseline = r;
            else if (!(-e <= std::max(Q, std::min(maximumBackwardJitter, 0.75 * K))))
                fail("Captured audio overlaps or moves backwards on the host timeline. Start "
                     "capture again explicitly.");
        } else {
            // T is the step that reads as a gap outright and A the absorption limit for estimated
            // clocks; with Z = 0.01 and Q = 0.002, T = 0.008 and A = 0.005. d measures whether
            // this residual repeats the held one.
            const double T = std::max(Z - Q, maximumAbsorbedStep);
            const double A = std::max(Z / 2, maximumAbsorbedStep);
            const bool pendingSet = m_pending.has_value();
            const double d = pendingSet ? std::fabs(r - *m_pending) : 0;
            // A skipped sequence number makes any forward step a gap.
            if (sequenceGap)
                outcome = Outcome::gap;
            else if (packet.estimatedClock) {
                // Estimated clocks hold a first sighting, absorb a confirmed step up to A and
                // treat a larger confirmed step as a gap; they never yield an unproven gap.
                if (!pendingSet || d > Q)
                    outcome = Outcome::hold;
                else if (e <= A)
                    outcome = Outcome::absorb;
                else
                    outcome = Outcome::gap;
            } else if (!pendingSet)
                outcome = e >= T ? Outcome::unprovenGap : Outcome::hold;
            else if (e >= T && d <= Q)
                outcome = Outcome::gap;
            else if (e >= T)
                outcome = Outcome::unprovenGap;
            else if (d > Q)
                outcome = Outcome::hold;
            else if (e <= maximumAbsorbedStep)
                outcome = Outcome::absorb;
            else
                outcome = Outcome::gap;
        }

        // A held step waits for the next packet to confirm it; the clock still advances by K below
        // and no ticks are skipped.
        if (outcome == Outcome::hold)
            m_pending = r;
        else if (outcome == Outcome::absorb) {
            m_baseline = r;
            m_pending.reset();
            m_ledger.absorbedSteps += 1;
            m_ledger.absorbedSeconds += e;
        }

        if (outcome == Outcome::gap || outcome == Outcome::unprovenGap) {
            // Only unproven gaps up to 0.2 s are remembered for retraction.
            if (outcome == Outcome::unprovenGap && e <= maximumRetractableGap)
                m_unprovenGap = e;
            // 10. A gap of e seconds.
            m_pending.reset();
            // The pre-gap baseline, not r, becomes the previous residual for the next confirmation
            // test.
            m_previousResidual = m_baseline.value_or(0);
            // The source clock includes the gap, so the next residual is measured from after it.
            m_sourceSeconds += e + K;
            m_lastDuration = K;
            const std::int64_t g = roundedTicks(R, e);
            // After an estimated-clock packet only gaps up to 0.2 s are bridged; otherwise up to 4
            // s.
            const double limit = m_previousEstimated ? maximumRetractableGap : maximumBridgedGap;
            // A bridged gap is filled later with g ticks of silence through bridgeInterval. Any
            // other gap moves nextStart forward by e rounded up, leaving no samples: a 5 s gap at
            // 48000 jumps 240000 ticks.
            if (!packet.estimatedClock && g <= roundedTicks(R, limit)) {
                m_bridgeTicks = std::max<std::int64_t>(g, 0);
                openedBridge = true;
            } else {
                const Ticks jumped = *m_nextStart + time(e, scale, Rounding::up);
                if (!jumped.isNumeric() || jumped.scale != scale)
                    fail("The local speech timeline exceeded its supported range.");
                m_nextStart = jumped;
            }
            m_ledger.gaps += 1;
            m_ledger.gapSeconds += e;
            gapLength = e;
        } else {
            // No gap: residual and source clock advance by this packet alone.
            m_previousResidual = r;
            m_sourceSeconds += K;
            m_lastDuration = K;
        }
    }

    // 11. Common tail.
    m_lastSequence = packet.sequence;
    m_previousEstimated = packet.estimatedClock;
    m_scale = scale;
    // p is where this packet's samples start: after any bridge opened now, which is filled in
    // front of it.
    const std::int64_t p = m_nextStart->value + (openedBridge ? m_bridgeTicks : 0);
    // Example: 1.000 host seconds and p = 47904 at 48000 give a deviation of 0.002.
    m_deviation = (start - origin) - static_cast<double>(p) / R;
    const double change = std::fabs(m_deviation - m_offset);
    // Only drift of more than 20 ms from the last anchored offset adds an anchor.
    if (change > maximumClockDeviation) {
        m_offset = m_deviation;
        // At 128 anchors the oldest is dropped, and its offset serves times before every remaining
        // anchor.
        if (m_anchors.size() >= anchorCapacity) {
            m_earliestOffset = m_anchors.front().offset;
            m_anchors.pop_front();
        }
        m_anchors.push_back({ p, m_deviation });
        m_ledger.resynchronizations += 1;
        m_ledger.resynchronizedSeconds += change;
        m_ledger.offsetSeconds = m_deviation;
    }
    return gapLength;
}

std::optional<AudioAnalyzerTimeline::Interval> AudioAnalyzerTimeline::interval(
    std::uint32_t frames, double origin, double cutoff)
{
    // A bridge left from an earlier packet must not make this interval count as one.
    m_offeringBridge = false;
    // 1. A left-over bridge.
    if (m_bridgeTicks >= 1) {
        // A bridge not taken through bridgeInterval is skipped here by advancing nextStart.
        if (!m_nextStart) {
            m_bridgeTicks = 0;
            fail(notInitialized);
        }
        if (m_scale)
            m_nextStart = advanced(*m_nextStart, m_bridgeTicks);
        m_bridgeTicks = 0;
    }
    // 2.
    if (!m_nextStart || !m_scale || !m_nextStart->isNumeric())
        fail(notInitialized);
    const std::int32_t scale = *m_scale;
    const Ticks next = *m_nextStart;

    // 3. The cutoff.
    std::int64_t count = frames;
    // Positive infinity means no cutoff and the full `frames` are handed out; NaN or negative
    // infinity throws below.
    if (!(std::isinf(cutoff) && cutoff > 0)) {
        if (!std::isfinite(cutoff))
            fail(invalidCutoff);
        if (origin >= cutoff)
            return std::nullopt;
        // A deviation under one tick counts as zero. Example: cutoff 2.0 s after origin, deviation
        // 0.002 at 48000: limit 95904 ticks, so with nextStart 95000 and 4800 frames, 904 are
        // handed out.
        const double deviation = std::fabs(m_deviation) * scale < 1 ? 0.0 : m_deviation;
        const double available = cutoff - origin - deviation;
        if (available <= 0)
            return std::nullopt;
        const Ticks limit = time(available, scale, Rounding::down);
        const Ticks remaining = limit - next;
        if (!remaining.isNumeric() || remaining.scale != scale)
            fail(invalidCutoff);
        // A nextStart past the limit leaves count below 1, and nothing is returned.
        count = std::min<std::int64_t>(remaining.value, frames);
    }
    // 4.
    if (count < 1 || count > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    // 5.
    const Ticks end = advanced(next, count);
    // The end must lie after the start, and the start must not precede the last accepted end.
    if (!end.isNumeric() || end.scale != scale || end.value <= next.value
        || (m_acceptedEnd && next.value < m_acceptedEnd->value))
        fail("The local speech timeline cannot accept an overlapping interval.");
    // 6.
    m_nextStart = end;
    // nextStart has advanced even if accept never follows; the frame count is kept for accept.
    m_ledger.offered += 1;
    m_offeredFrames = count;
    return Interval { next, end, static_cast<std::uint32_t>(count) };
}

std::optional<AudioAnalyzerTimeline::Interval> AudioAnalyzerTimeline::bridgeInterval(
    double origin, double cutoff)
{
    // A bridge too long for one interval yields nothing and stays pending.
    if (m_bridgeTicks < 1
        || m_bridgeTicks > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    const std::int64_t bridge = m_bridgeTicks;
    // Cleared first so interval does not skip it as a left-over bridge.
    m_bridgeTicks = 0;
    std::optional<Interval> result = interval(static_cast<std::uint32_t>(bridge), origin, cutoff);
    // A bridge cut off entirely still moves nextStart past its ticks, so later audio keeps its
    // place.
    if (!result) {
        if (m_nextStart && m_scale)
            m_nextStart = advanced(*m_nextStart, bridge);
        return std::nullopt;
    }
    // interval counted this as offered audio; a bridge is counted through accept instead.
    m_ledger.offered -= 1;
    m_offeringBridge = true;
    return result;
}

void AudioAnalyzerTimeline::accept(Ticks end)
{
    // The end becomes the floor for the next interval's overlap check.
    m_acceptedEnd = end;
    if (m_offeringBridge) {
        m_ledger.bridged += 1;
        if (m_scale)
            m_ledger.bridgedSeconds += static_cast<double>(m_offeredFrames) / *m_scale;
    } else {
        m_ledger.accepted += 1;
        m_ledger.acceptedFrames += m_offeredFrames;
    }
    // Reset so each offer is counted at most once.
    m_offeringBridge = false;
}

double AudioAnalyzerTimeline::hostOffset(double at) const
{
    if (!m_scale || !std::isfinite(at))
        return 0;
    const double tick = at * *m_scale;
    // Anchors are scanned newest first; the first at or before the tick gives the offset.
    for (auto anchor = m_anchors.rbegin(); anchor != m_anchors.rend(); ++anchor)
        if (static_cast<double>(anchor->tick) <= tick)
            return anchor->offset;
    // Before every anchor: 0 until an anchor has been dropped.
    return m_earliestOffset;
}

AudioAnalyzerTimeline::HostRange AudioAnalyzerTimeline::hostRange(
    double start, double duration) const
{
    // Before the first prepare no correction applies; the end is never before the start.
    if (!m_scale)
        return { start, std::max(start, start + duration) };
    // Non-finite bounds pass through uncorrected.
    const double from = std::isfinite(start) ? start + hostOffset(start) : start;
    const double stop = start + duration;
    double to = std::isfinite(stop) ? stop + hostOffset(stop) : stop;
    if (to < from)
        to = from;
    return { from, to };
}

} // namespace norvail
