#pragma once

#include "core/capture/capture_authority.h"
#include "core/capture/pcm.h"
#include "core/domain/enumerations.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

// The hand-over point between a source's real-time callbacks and the rest of a capture run: a
// ring of 32 preallocated slots that producers copy into without waiting and the session worker
// takes packets out of in arrival order.
namespace norvail {

// One captured packet in the source's own PCM format.
struct AudioPacket {
    PcmBuffer buffer;
    double start = 0; // host seconds of the first frame
    double end = 0; // start + frames kept ÷ rate
    std::int64_t sequence = 0; // the callback number; the first callback of a pool is 1
    bool estimatedClock = false; // start estimated from the receipt time
};

class AudioPacketPool {
public:
    static constexpr std::size_t capacity = 32;
    static constexpr std::size_t maximumBuffers = maximumAudioBuffers;
    static constexpr std::size_t maximumBytes = 262'144;

    struct Losses {
        std::int64_t dropped = 0;
        std::int64_t malformed = 0;
        friend bool operator==(const Losses&, const Losses&) = default;
    };

    AudioPacketPool(Channel channel, std::shared_ptr<AudioCaptureAuthority> authority);
    AudioPacketPool(const AudioPacketPool&) = delete;
    AudioPacketPool& operator=(const AudioPacketPool&) = delete;

    // The producer: copies one callback's buffers into the next free slot, or drops and counts
    // it. Never allocates and never waits.
    // `startEstimated` marks a source start that is itself an estimate (a sample clock not yet
    // tied to a measured latency); the packet then reports an estimated clock.
    void copy(const BufferList& list, const PcmFormat& description, std::uint32_t frames,
        std::optional<double> start, double receiptTime, bool startEstimated = false) noexcept;

    // The consumer: the oldest packet, clipped to the cutoff; nothing when the ring is empty or
    // the slot was consumed without a packet. Throws AudioCaptureError::unavailable, always
    // after consuming the offending slot.
    std::optional<AudioPacket> take();
    // Drops and rejections since the last call; the channel's counters keep their totals.
    Losses takeLosses() noexcept;
    // Empties the ring and zeroes every slot's data.
    void discard();

    [[nodiscard]] Channel channel() const noexcept { return m_channel; }
    [[nodiscard]] AudioCaptureAuthority& authority() const noexcept { return *m_authority; }
    [[nodiscard]] const std::shared_ptr<AudioCaptureAuthority>& sharedAuthority() const noexcept
    {
        return m_authority;
    }
    [[nodiscard]] AudioCaptureAuthority::Diagnostics::Channel& meter() const noexcept
    {
        return m_meter;
    }

    // A callback refused before it reached `copy` (by a scratch buffer): counted as a
    // malformed callback, with a sequence number drawn, while intake is open.
    void countMalformedCallback() noexcept;
    // A delivery refused before it was even a callback: counted as malformed, no number drawn.
    void countMalformedDelivery() noexcept;

    // Holds the producer gate as `discard()` does, until the lock is dropped: producers that
    // arrive meanwhile drop their callback and count it as contended.
    [[nodiscard]] std::unique_lock<std::mutex> holdProducers()
    {
        return std::unique_lock(m_producerGate);
    }

    // Packets held and not yet taken.
    [[nodiscard]] std::size_t pending() const noexcept;
    // The data bytes of one slot, for inspection.
    [[nodiscard]] std::span<const std::byte> slotBytes(std::size_t index) const noexcept;

private:
    struct FreeDeleter {
        void operator()(std::byte* p) const noexcept;
    };
    struct Slot {
        std::unique_ptr<std::byte, FreeDeleter> bytes;
        std::array<std::uint32_t, maximumBuffers> lengths {};
        std::array<std::uint32_t, maximumBuffers> channels {};
        PcmFormat description;
        std::int64_t buffers = 0;
        std::uint32_t frames = 0;
        double start = 0;
        std::int64_t sequence = 0;
        bool estimatedClock = false;
    };

    // Consumes the slot and throws; the caller holds `m_lock` in a unique lock.
    [[noreturn]] void fail(std::int64_t position, const char* what);
    void consume(std::int64_t position) noexcept;

    Channel m_channel;
    std::shared_ptr<AudioCaptureAuthority> m_authority;
    std::mutex m_lock;
    std::mutex m_producerGate;
    std::array<Slot, capacity> m_slots;
    std::atomic<std::int64_t> m_head { 0 };
    std::atomic<std::int64_t> m_tail { 0 };
    std::atomic<std::int64_t> m_sequence { 0 };
    std::atomic<std::int64_t> m_drops { 0 };
    std::atomic<std::int64_t> m_malformed { 0 };
    AudioCaptureAuthority::Diagnostics::Channel& m_meter;
};

} // namespace norvail
