/*
 * Declares one capture run's authority: two gates, one for incoming audio and one for outgoing
 * results, a cutoff time that is fixed once, and Diagnostics with per-channel atomic counters.
 * Gates move only from open to closed and the cutoff only from +infinity to a fixed time, so
 * readers on any thread can act on a single load. Producers record through Diagnostics::Channel;
 * diagnosticsSnapshot copies every counter into plain CaptureChannelDiagnostics values that
 * compare with == and convert to and from JSON.
 */
#pragma once

#include "core/clock/clock.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One capture run's gates, cutoff and lock-free counters, and the snapshot the diagnostics
// report is made of.
namespace norvail {

// One channel's counters as the diagnostics report them. JSON keys are the field names; absent
// optionals are left out.
struct CaptureChannelDiagnostics {
    // Set to "microphone" or "meeting" by the authority's snapshot.
    std::string channel;
    // The first-buffer fields stay absent until a first buffer has been recorded.
    std::optional<double> firstBufferSampleRate;
    std::optional<std::int64_t> firstBufferChannels;
    std::optional<bool> firstBufferInterleaved;
    std::optional<bool> firstBufferIsFloat;
    std::optional<std::int64_t> firstBufferBitsPerChannel;
    std::optional<std::int64_t> firstBufferBytesPerFrame;
    std::optional<std::int64_t> firstBufferPlanes;
    std::optional<std::int64_t> firstBufferFrames;
    std::optional<std::uint32_t> firstBufferFormatFlags;
    std::optional<std::uint32_t> firstBufferLayoutTag;
    std::optional<double> secondsToFirstBuffer;
    std::int64_t callbacksReceived = 0;
    std::int64_t framesReceived = 0;
    std::int64_t poolDroppedContended = 0;
    std::int64_t poolDroppedFull = 0;
    std::int64_t poolRejectedMalformed = 0;
    std::int64_t packetsDequeued = 0;
    std::int64_t framesDequeued = 0;
    std::int64_t sequenceJumps = 0;
    std::int64_t callbacksMissingBySequence = 0;
    std::int64_t estimatedClockPackets = 0;
    std::int64_t hostDiscontinuities = 0;
    // Seconds fields come from nanosecond counters, so they carry at most nanosecond precision and
    // a per-entry clamp of 86,400 s.
    double hostDiscontinuitySeconds = 0;
    double hostDiscontinuityMaximumSeconds = 0;
    std::int64_t hostDiscontinuitiesRetracted = 0;
    double hostDiscontinuitySecondsRetracted = 0;
    std::int64_t absorbedForwardSteps = 0;
    double absorbedForwardStepSeconds = 0;
    std::int64_t hostDiscontinuitiesBridged = 0;
    double hostDiscontinuitySecondsBridged = 0;
    std::int64_t clockResynchronizations = 0;
    double clockResynchronizationSeconds = 0;
    double clockOffsetSeconds = 0;
    std::int64_t hostDiscontinuitiesFromLocalLoss = 0;
    std::int64_t localLossesWithoutInterval = 0;
    std::int64_t converterResets = 0;
    std::int64_t analyzerInputsOffered = 0;
    std::int64_t analyzerInputsEnqueued = 0;
    std::int64_t analyzerInputsDroppedFull = 0;
    std::int64_t analyzerInputsNotOffered = 0;
    std::int64_t analyzerFramesEnqueued = 0;
    std::int64_t partialsEmitted = 0;
    std::int64_t finalsEmitted = 0;
    // Latest 64 values at most, oldest first.
    std::vector<double> firstPartialLatencySeconds;
    std::vector<double> finalLatencySeconds;

    // Compares every field, including both latency vectors in order.
    friend bool operator==(const CaptureChannelDiagnostics&, const CaptureChannelDiagnostics&)
        = default;
};

struct CaptureDiagnosticsSnapshot {
    // Builds a default channel report carrying only its name; the member initializers below use
    // it, so even a default snapshot has named channels.
    [[nodiscard]] static CaptureChannelDiagnostics named(std::string channel)
    {
        CaptureChannelDiagnostics diagnostics;
        diagnostics.channel = std::move(channel);
        return diagnostics;
    }

    // Defaults match a freshly built authority: both gates open.
    bool intakeOpen = true;
    bool resultsOpen = true;
    std::optional<double> secondsSinceAcquisition;
    std::int64_t eventsDroppedByConsumer = 0;
    CaptureChannelDiagnostics microphone = named("microphone");
    CaptureChannelDiagnostics meeting = named("meeting");

    friend bool operator==(const CaptureDiagnosticsSnapshot&, const CaptureDiagnosticsSnapshot&)
        = default;
};

void to_json(nlohmann::json& json, const CaptureChannelDiagnostics& value);
void from_json(const nlohmann::json& json, CaptureChannelDiagnostics& value);
void to_json(nlohmann::json& json, const CaptureDiagnosticsSnapshot& value);
void from_json(const nlohmann::json& json, CaptureDiagnosticsSnapshot& value);

// A duration in whole nanoseconds for the counters: 0 for amounts ≤ 0 and for NaN, at most
// 86,400 s.
[[nodiscard]] std::int64_t counterNanoseconds(double seconds) noexcept;

class AudioCaptureAuthority {
public:
    using Counter = std::atomic<std::int64_t>;
    // Counters are touched from real-time producers, so the build fails on a target where these
    // atomics would need a lock.
    static_assert(Counter::is_always_lock_free);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    class Diagnostics {
    public:
        // Counters of one channel. Real-time producers touch only the lock-free ones.
        class Channel {
        public:
            Counter callbacks { 0 };
            Counter frames { 0 };
            Counter droppedContended { 0 };
            Counter droppedFull { 0 };
            Counter malformed { 0 };
            // Claimed by the first writer, ready only after all first-buffer fields are stored.
            std::atomic<bool> formatClaimed { false };
            std::atomic<bool> formatReady { false };
            // Doubles live in atomics as their bit patterns.
            std::atomic<std::uint64_t> firstStartBits { 0 };
            std::atomic<std::uint64_t> firstRateBits { 0 };
            // Unsigned values are kept in the signed counters; snapshot casts the flags back to 32
            // bits.
            Counter firstFlags { 0 };
            Counter firstChannels { 0 };
            Counter firstBits { 0 };
            Counter firstBytesPerFrame { 0 };
            Counter firstPlanes { 0 };
            Counter firstFrames { 0 };
            Counter dequeued { 0 };
            Counter dequeuedFrames { 0 };
            Counter sequenceJumps { 0 };
            Counter sequenceMissing { 0 };
            Counter estimatedClock { 0 };
            // Retractions subtract from this and from its nanosecond total.
            Counter discontinuities { 0 };
            Counter discontinuityNanoseconds { 0 };
            Counter discontinuityMaximumNanoseconds { 0 };
            Counter bridged { 0 };
            Counter bridgedNanoseconds { 0 };
            Counter localLossIntervals { 0 };
            Counter unplacedLosses { 0 };
            Counter converterResets { 0 };
            Counter offered { 0 };
            Counter enqueued { 0 };
            Counter enqueuedFrames { 0 };
            Counter inputDroppedFull { 0 };
            Counter inputNotOffered { 0 };
            Counter partials { 0 };
            Counter finals { 0 };
            Counter retractions { 0 };
            Counter retractedNanoseconds { 0 };
            Counter absorbedSteps { 0 };
            Counter absorbedNanoseconds { 0 };
            Counter clockResynchronizations { 0 };
            Counter clockResynchronizedNanoseconds { 0 };
            // Zero bits decode as an offset of 0.0.
            std::atomic<std::uint64_t> clockOffsetBits { 0 };

            // Adds `amount` to one counter; 0 changes nothing.
            void add(Counter Channel::*counter, std::int64_t amount = 1) noexcept
            {
                if (amount != 0)
                    (this->*counter).fetch_add(amount);
            }

            // Records the first accepted buffer of the run; later calls change nothing.
            void noteFirstBuffer(double start, double sampleRate, std::uint32_t flags,
                std::uint32_t channels, std::uint32_t bits, std::uint32_t bytesPerFrame,
                std::int64_t planes, std::uint32_t frameCount) noexcept;
            void noteDiscontinuity(
                double seconds, std::optional<double> bridgedSeconds, bool localLoss) noexcept;
            void noteRetraction(std::int64_t count, double seconds) noexcept;
            void noteAbsorbedStep(std::int64_t count, double seconds) noexcept;
            // A non-finite offset is not stored.
            void noteClockResynchronization(
                std::int64_t count, double seconds, double offset) noexcept;
            void noteLatency(std::optional<double> firstPartial, std::optional<double> final);

            [[nodiscard]] CaptureChannelDiagnostics snapshot(
                const std::string& channel, std::optional<double> began) const;

        private:
            // Guards only the two latency lists, which is why noteLatency and snapshot are not
            // noexcept.
            mutable std::mutex m_latencyLock;
            std::deque<double> m_partialLatencies;
            std::deque<double> m_finalLatencies;
        };

        Channel microphone;
        Channel meeting;
        // Zero bits mean no acquisition has been marked.
        std::atomic<std::uint64_t> acquisitionBits { 0 };
        std::atomic<bool> microphoneDisposalFailed { false };
        // Reported as eventsDroppedByConsumer.
        Counter eventsDropped { 0 };

        // The first call wins.
        void markAcquisition(double at) noexcept;
        [[nodiscard]] std::optional<double> acquisition() const noexcept;
    };

    // `clock` gives the default times and must outlive the authority.
    explicit AudioCaptureAuthority(const CaptureClock& clock);
    AudioCaptureAuthority(const AudioCaptureAuthority&) = delete;
    AudioCaptureAuthority& operator=(const AudioCaptureAuthority&) = delete;

    [[nodiscard]] bool acceptsAudio() const noexcept
    {
        return m_intake.load(std::memory_order_acquire);
    }
    [[nodiscard]] bool acceptsResults() const noexcept
    {
        return m_output.load(std::memory_order_acquire);
    }
    // +infinity until intake closes or the run is revoked.
    [[nodiscard]] double cutoff() const noexcept;

    // Fixes the cutoff at `at` unless one is set, then closes intake.
    void closeIntake(double at) noexcept;
    // Uses the clock's current time as the cutoff.
    void closeIntake() noexcept { closeIntake(m_clock.now()); }
    // Closes output, fixes the cutoff at now unless one is set, and closes intake.
    void revoke() noexcept;
    // Throws AudioCaptureError::cancelled unless both gates are open and `cancelled` is false.
    void checkStart(bool cancelled = false) const;

    [[nodiscard]] Diagnostics& diagnostics() noexcept { return m_diagnostics; }
    [[nodiscard]] const Diagnostics& diagnostics() const noexcept { return m_diagnostics; }
    [[nodiscard]] const CaptureClock& clock() const noexcept { return m_clock; }

    [[nodiscard]] CaptureDiagnosticsSnapshot diagnosticsSnapshot(double now) const;
    // Measures the run's age against the clock's current time.
    [[nodiscard]] CaptureDiagnosticsSnapshot diagnosticsSnapshot() const
    {
        return diagnosticsSnapshot(m_clock.now());
    }

private:
    void fixCutoff(double at) noexcept;

    // Not owned; the caller keeps the clock alive.
    const CaptureClock& m_clock;
    // Open until closeIntake or revoke; nothing shown reopens it.
    std::atomic<bool> m_intake { true };
    // Closed only by revoke.
    std::atomic<bool> m_output { true };
    // Set to the bits of +infinity by the constructor.
    std::atomic<std::uint64_t> m_cutoffBits;
    Diagnostics m_diagnostics;
};

} // namespace norvail
