/*
 * Implements the authority's one-way gates and cutoff, the recording helpers of the per-channel
 * counters, the snapshot that reads them back, and JSON conversion of the report structs. The
 * cutoff is a double kept as its bit pattern in an atomic integer; it starts at the bits of
 * +infinity, and a compare-exchange against those bits lets only the first fix take effect.
 * Producers add to counters without locks, with durations turned into whole nanoseconds by
 * counterNanoseconds; snapshot turns them back into seconds, and only the two latency lists sit
 * behind a mutex. Both JSON directions expand the same two X-macro field lists, so writing and
 * reading cover the same keys.
 */
#include "core/capture/capture_authority.h"

#include "core/capture/capture_types.h"
#include "core/capture/pcm.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <limits>

namespace norvail {

namespace {

// Each latency list keeps at most this many of the most recent values.
constexpr std::size_t latencyCapacity = 64;
// Bit pattern of +infinity, the cutoff's "not fixed yet" value; fixCutoff compares by bits, not by
// double value.
const std::uint64_t infinityBits
    = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());

// Lock-free maximum: a failed compare_exchange_strong reloads `current`, so the loop re-tests
// `value > current` and stops once the swap succeeds or another thread stored something at least
// as large. Example: with 5 stored, a value of 3 never enters the loop.
void raiseTo(std::atomic<std::int64_t>& maximum, std::int64_t value) noexcept
{
    std::int64_t current = maximum.load();
    while (value > current && !maximum.compare_exchange_strong(current, value)) { }
}

// Absent and non-finite values are skipped; at 64 entries the oldest is dropped first, so the list
// is a sliding window of the latest values.
void keepLatest(std::deque<double>& list, std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return;
    if (list.size() >= latencyCapacity)
        list.pop_front();
    list.push_back(*value);
}

// Inverse of the counters' nanosecond scaling: 1'500'000'000 becomes 1.5.
double seconds(std::int64_t nanoseconds) noexcept
{
    return static_cast<double>(nanoseconds) / 1e9;
}

} // namespace

// Written as `!(value > 0)` so NaN, for which every comparison is false, also yields 0. Clamping
// to one day keeps the product far inside int64: +infinity becomes 86'400'000'000'000, while 2^63
// is about 9.2e18. The cast truncates, so 0.4e-9 s counts as 0.
std::int64_t counterNanoseconds(double value) noexcept
{
    if (!(value > 0))
        return 0; // also NaN
    return static_cast<std::int64_t>(std::min(value, 86'400.0) * 1e9);
}

// exchange returns the previous flag, so only the first caller writes the fields. formatReady is
// set with release only after every field is stored, so a snapshot that loads it with acquire sees
// all of them; between the claim and that store, a snapshot reports no first-buffer fields at all.
void AudioCaptureAuthority::Diagnostics::Channel::noteFirstBuffer(double start, double sampleRate,
    std::uint32_t flags, std::uint32_t channels, std::uint32_t bits, std::uint32_t bytesPerFrame,
    std::int64_t planes, std::uint32_t frameCount) noexcept
{
    if (formatClaimed.exchange(true))
        return;
    firstStartBits.store(std::bit_cast<std::uint64_t>(start));
    firstRateBits.store(std::bit_cast<std::uint64_t>(sampleRate));
    firstFlags.store(flags);
    firstChannels.store(channels);
    firstBits.store(bits);
    firstBytesPerFrame.store(bytesPerFrame);
    firstPlanes.store(planes);
    firstFrames.store(frameCount);
    formatReady.store(true, std::memory_order_release);
}

// A zero duration adds nothing, since add ignores an amount of 0; the bridged count and duration
// move only when `bridgedSeconds` is present.
void AudioCaptureAuthority::Diagnostics::Channel::noteDiscontinuity(
    double seconds, std::optional<double> bridgedSeconds, bool localLoss) noexcept
{
    const std::int64_t nanoseconds = counterNanoseconds(seconds);
    add(&Channel::discontinuities);
    add(&Channel::discontinuityNanoseconds, nanoseconds);
    raiseTo(discontinuityMaximumNanoseconds, nanoseconds);
    if (bridgedSeconds) {
        add(&Channel::bridged);
        add(&Channel::bridgedNanoseconds, counterNanoseconds(*bridgedSeconds));
    }
    if (localLoss)
        add(&Channel::localLossIntervals);
}

// Moves entries from the discontinuity totals into the retraction totals: with 2 discontinuities
// of 0.5 s in all, retracting 1 of 0.2 s leaves 1 and 0.3 s, with 1 retraction of 0.2 s. The
// recorded maximum is not lowered.
void AudioCaptureAuthority::Diagnostics::Channel::noteRetraction(
    std::int64_t count, double seconds) noexcept
{
    const std::int64_t nanoseconds = counterNanoseconds(seconds);
    add(&Channel::retractions, count);
    add(&Channel::retractedNanoseconds, nanoseconds);
    add(&Channel::discontinuities, -count);
    add(&Channel::discontinuityNanoseconds, -nanoseconds);
}

void AudioCaptureAuthority::Diagnostics::Channel::noteAbsorbedStep(
    std::int64_t count, double seconds) noexcept
{
    add(&Channel::absorbedSteps, count);
    add(&Channel::absorbedNanoseconds, counterNanoseconds(seconds));
}

// The offset is last-writer-wins; a non-finite one leaves the previous value in place.
void AudioCaptureAuthority::Diagnostics::Channel::noteClockResynchronization(
    std::int64_t count, double seconds, double offset) noexcept
{
    add(&Channel::clockResynchronizations, count);
    add(&Channel::clockResynchronizedNanoseconds, counterNanoseconds(seconds));
    if (std::isfinite(offset))
        clockOffsetBits.store(std::bit_cast<std::uint64_t>(offset));
}

// Both lists change under one lock, so a snapshot copies them as a pair from the same moment.
void AudioCaptureAuthority::Diagnostics::Channel::noteLatency(
    std::optional<double> firstPartial, std::optional<double> final)
{
    const std::lock_guard lock(m_latencyLock);
    keepLatest(m_partialLatencies, firstPartial);
    keepLatest(m_finalLatencies, final);
}

// Counters are loaded one by one, so the result is not one instant across all of them; only the
// two latency lists are copied together under the lock.
CaptureChannelDiagnostics AudioCaptureAuthority::Diagnostics::Channel::snapshot(
    const std::string& channel, std::optional<double> began) const
{
    CaptureChannelDiagnostics d;
    d.channel = channel;
    // The first-buffer optionals stay absent until noteFirstBuffer has finished publishing.
    if (formatReady.load(std::memory_order_acquire)) {
        const auto flags = static_cast<std::uint32_t>(firstFlags.load());
        const double start = std::bit_cast<double>(firstStartBits.load());
        d.firstBufferSampleRate = std::bit_cast<double>(firstRateBits.load());
        d.firstBufferChannels = firstChannels.load();
        // Derived from flag bits: flags of 0 give interleaved true and float false.
        d.firstBufferInterleaved = (flags & pcmFlagIsNonInterleaved) == 0;
        d.firstBufferIsFloat = (flags & pcmFlagIsFloat) != 0;
        d.firstBufferBitsPerChannel = firstBits.load();
        d.firstBufferBytesPerFrame = firstBytesPerFrame.load();
        d.firstBufferPlanes = firstPlanes.load();
        d.firstBufferFrames = firstFrames.load();
        d.firstBufferFormatFlags = flags;
        // Example: acquisition marked at 10.0 and a first buffer starting at 10.25 give 0.25 s.
        if (began)
            d.secondsToFirstBuffer = start - *began;
    }
    d.callbacksReceived = callbacks.load();
    d.framesReceived = frames.load();
    d.poolDroppedContended = droppedContended.load();
    d.poolDroppedFull = droppedFull.load();
    d.poolRejectedMalformed = malformed.load();
    d.packetsDequeued = dequeued.load();
    d.framesDequeued = dequeuedFrames.load();
    d.sequenceJumps = sequenceJumps.load();
    d.callbacksMissingBySequence = sequenceMissing.load();
    d.estimatedClockPackets = estimatedClock.load();
    d.hostDiscontinuities = discontinuities.load();
    d.hostDiscontinuitySeconds = seconds(discontinuityNanoseconds.load());
    d.hostDiscontinuityMaximumSeconds = seconds(discontinuityMaximumNanoseconds.load());
    d.hostDiscontinuitiesRetracted = retractions.load();
    d.hostDiscontinuitySecondsRetracted = seconds(retractedNanoseconds.load());
    d.absorbedForwardSteps = absorbedSteps.load();
    d.absorbedForwardStepSeconds = seconds(absorbedNanoseconds.load());
    d.hostDiscontinuitiesBridged = bridged.load();
    d.hostDiscontinuitySecondsBridged = seconds(bridgedNanoseconds.load());
    d.clockResynchronizations = clockResynchronizations.load();
    d.clockResynchronizationSeconds = seconds(clockResynchronizedNanoseconds.load());
    // Zero bits decode to 0.0, so the offset reads 0 until a finite one is stored.
    d.clockOffsetSeconds = std::bit_cast<double>(clockOffsetBits.load());
    d.hostDiscontinuitiesFromLocalLoss = localLossIntervals.load();
    d.localLossesWithoutInterval = unplacedLosses.load();
    d.converterResets = converterResets.load();
    d.analyzerInputsOffered = offered.load();
    d.analyzerInputsEnqueued = enqueued.load();
    d.analyzerInputsDroppedFull = inputDroppedFull.load();
    d.analyzerInputsNotOffered = inputNotOffered.load();
    d.analyzerFramesEnqueued = enqueuedFrames.load();
    d.partialsEmitted = partials.load();
    d.finalsEmitted = finals.load();
    {
        const std::lock_guard lock(m_latencyLock);
        d.firstPartialLatencySeconds.assign(m_partialLatencies.begin(), m_partialLatencies.end());
        d.finalLatencySeconds.assign(m_finalLatencies.begin(), m_finalLatencies.end());
    }
    return d;
}

void AudioCaptureAuthority::Diagnostics::markAcquisition(double at) noexcept
{
    // Zero bits stand for "not marked", so the swap succeeds only for the first call and later
    // calls change nothing.
    std::uint64_t expected = 0;
    acquisitionBits.compare_exchange_strong(expected, std::bit_cast<std::uint64_t>(at));
}

std::optional<double> AudioCaptureAuthority::Diagnostics::acquisition() const noexcept
{
    // Zero bits mean markAcquisition has not run.
    const std::uint64_t bits = acquisitionBits.load();
    if (bits == 0)
        return std::nullopt;
    return std::bit_cast<double>(bits);
}

// The cutoff starts as +infinity; both gates start open from their member initializers.
AudioCaptureAuthority::AudioCaptureAuthority(const CaptureClock& clock)
    : m_clock(clock)
    , m_cutoffBits(infinityBits)
{
}

double AudioCaptureAuthority::cutoff() const noexcept
{
    // Acquire load of the bits, decoded back into a double.
    return std::bit_cast<double>(m_cutoffBits.load(std::memory_order_acquire));
}

void AudioCaptureAuthority::fixCutoff(double at) noexcept
{
    // The swap succeeds only while the bits still equal +infinity, so the first fixed cutoff is
    // permanent. Example: closeIntake(5) followed by revoke at time 8 leaves the cutoff at 5.
    std::uint64_t expected = infinityBits;
    m_cutoffBits.compare_exchange_strong(expected, std::bit_cast<std::uint64_t>(at));
}

void AudioCaptureAuthority::closeIntake(double at) noexcept
{
    // The cutoff is fixed before intake closes, so a thread that sees intake closed and then reads
    // the cutoff gets a fixed value, never +infinity.
    fixCutoff(at);
    m_intake.store(false);
}

void AudioCaptureAuthority::revoke() noexcept
{
    // Results close first, then the cutoff is fixed at the clock's current time (unless already
    // fixed), then audio closes.
    m_output.store(false);
    fixCutoff(m_clock.now());
    m_intake.store(false);
}

void AudioCaptureAuthority::checkStart(bool cancelled) const
{
    // Cancellation throws when either gate is closed or the caller reports being cancelled.
    if (cancelled || !acceptsAudio() || !acceptsResults())
        throw AudioCaptureError::cancelled();
}

CaptureDiagnosticsSnapshot AudioCaptureAuthority::diagnosticsSnapshot(double now) const
{
    // Acquisition time is read once and used both for the run's age and for each channel's time to
    // first buffer.
    const std::optional<double> began = m_diagnostics.acquisition();
    CaptureDiagnosticsSnapshot s;
    s.intakeOpen = acceptsAudio();
    s.resultsOpen = acceptsResults();
    // Without a marked acquisition the age stays absent.
    if (began)
        s.secondsSinceAcquisition = now - *began;
    s.eventsDroppedByConsumer = m_diagnostics.eventsDropped.load();
    s.microphone = m_diagnostics.microphone.snapshot("microphone", began);
    s.meeting = m_diagnostics.meeting.snapshot("meeting", began);
    return s;
}

// JSON: field names as keys, absent optionals left out.

#define NORVAIL_CHANNEL_FIELDS(X)                                                                  \
    X(callbacksReceived)                                                                           \
    X(framesReceived)                                                                              \
    X(poolDroppedContended)                                                                        \
    X(poolDroppedFull)                                                                             \
    X(poolRejectedMalformed)                                                                       \
    X(packetsDequeued)                                                                             \
    X(framesDequeued)                                                                              \
    X(sequenceJumps)                                                                               \
    X(callbacksMissingBySequence)                                                                  \
    X(estimatedClockPackets)                                                                       \
    X(hostDiscontinuities)                                                                         \
    X(hostDiscontinuitySeconds)                                                                    \
    X(hostDiscontinuityMaximumSeconds)                                                             \
    X(hostDiscontinuitiesRetracted)                                                                \
    X(hostDiscontinuitySecondsRetracted)                                                           \
    X(absorbedForwardSteps)                                                                        \
    X(absorbedForwardStepSeconds)                                                                  \
    X(hostDiscontinuitiesBridged)                                                                  \
    X(hostDiscontinuitySecondsBridged)                                                             \
    X(clockResynchronizations)                                                                     \
    X(clockResynchronizationSeconds)                                                               \
    X(clockOffsetSeconds)                                                                          \
    X(hostDiscontinuitiesFromLocalLoss)                                                            \
    X(localLossesWithoutInterval)                                                                  \
    X(converterResets)                                                                             \
    X(analyzerInputsOffered)                                                                       \
    X(analyzerInputsEnqueued)                                                                      \
    X(analyzerInputsDroppedFull)                                                                   \
    X(analyzerInputsNotOffered)                                                                    \
    X(analyzerFramesEnqueued)                                                                      \
    X(partialsEmitted)                                                                             \
    X(finalsEmitted)                                                                               \
    X(firstPartialLatencySeconds)                                                                  \
    X(finalLatencySeconds)

#define NORVAIL_CHANNEL_OPTIONALS(X)                                                               \
    X(firstBufferSampleRate)                                                                       \
    X(firstBufferChannels)                                                                         \
    X(firstBufferInterleaved)                                                                      \
    X(firstBufferIsFloat)                                                                          \
    X(firstBufferBitsPerChannel)                                                                   \
    X(firstBufferBytesPerFrame)                                                                    \
    X(firstBufferPlanes)                                                                           \
    X(firstBufferFrames)                                                                           \
    X(firstBufferFormatFlags)                                                                      \
    X(firstBufferLayoutTag)                                                                        \
    X(secondsToFirstBuffer)

// The two macros expand to one assignment per listed field; optionals are written only when
// engaged, so absent ones produce no key.
void to_json(nlohmann::json& json, const CaptureChannelDiagnostics& value)
{
    json = nlohmann::json::object();
    json["channel"] = value.channel;
#define NORVAIL_PUT(name) json[#name] = value.name;
#define NORVAIL_PUT_OPTIONAL(name)                                                                 \
    if (value.name)                                                                                \
        json[#name] = *value.name;
    NORVAIL_CHANNEL_FIELDS(NORVAIL_PUT)
    NORVAIL_CHANNEL_OPTIONALS(NORVAIL_PUT_OPTIONAL)
#undef NORVAIL_PUT
#undef NORVAIL_PUT_OPTIONAL
}

void from_json(const nlohmann::json& json, CaptureChannelDiagnostics& value)
{
    // Reset to defaults first, so optionals missing from the input stay absent instead of keeping
    // old values.
    value = CaptureChannelDiagnostics {};
    json.at("channel").get_to(value.channel);
// at() throws when a required key is missing, so the non-optional fields must all be present.
#define NORVAIL_GET(name) json.at(#name).get_to(value.name);
// A missing key or a JSON null leaves the optional empty; value_type is the optional's inner type.
#define NORVAIL_GET_OPTIONAL(name)                                                                 \
    if (const auto found = json.find(#name); found != json.end() && !found->is_null())             \
        value.name = found->get<decltype(value.name)::value_type>();
    NORVAIL_CHANNEL_FIELDS(NORVAIL_GET)
    NORVAIL_CHANNEL_OPTIONALS(NORVAIL_GET_OPTIONAL)
#undef NORVAIL_GET
#undef NORVAIL_GET_OPTIONAL
}

// Nested channel objects go through the CaptureChannelDiagnostics overloads above.
void to_json(nlohmann::json& json, const CaptureDiagnosticsSnapshot& value)
{
    json = nlohmann::json::object();
    json["intakeOpen"] = value.intakeOpen;
    json["resultsOpen"] = value.resultsOpen;
    if (value.secondsSinceAcquisition)
        json["secondsSinceAcquisition"] = *value.secondsSinceAcquisition;
    json["eventsDroppedByConsumer"] = value.eventsDroppedByConsumer;
    json["microphone"] = value.microphone;
    json["meeting"] = value.meeting;
}

// Same pattern as the channel reader: defaults first, required keys through at(), the optional age
// only when present and not null.
void from_json(const nlohmann::json& json, CaptureDiagnosticsSnapshot& value)
{
    value = CaptureDiagnosticsSnapshot {};
    json.at("intakeOpen").get_to(value.intakeOpen);
    json.at("resultsOpen").get_to(value.resultsOpen);
    if (const auto found = json.find("secondsSinceAcquisition");
        found != json.end() && !found->is_null())
        value.secondsSinceAcquisition = found->get<double>();
    json.at("eventsDroppedByConsumer").get_to(value.eventsDroppedByConsumer);
    json.at("microphone").get_to(value.microphone);
    json.at("meeting").get_to(value.meeting);
}

} // namespace norvail
