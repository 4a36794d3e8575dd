#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/pcm.h"
#include "core/clock/clock.h"

#include <cstdint>
#include <memory>
#include <optional>

// Adapters between what a source delivers and what the packet pool accepts, without allocating
// on the delivering thread.
namespace norvail {

// Unpacks one delivered sample buffer into a preallocated 520-byte buffer list and hands it to
// the pool. One per source, used on its delivering thread only.
class AudioSampleBufferScratch {
public:
    static constexpr std::int64_t size = 520;

    // `clock` gives the receipt times and must outlive the scratch.
    explicit AudioSampleBufferScratch(const CaptureClock& clock);

    void copy(const SampleBufferView& sample, AudioPacketPool& pool) noexcept;

private:
    const CaptureClock& m_clock;
    std::unique_ptr<BufferList> m_storage;
};

// Keeps only channel 0 of multi-channel audio (echo-cancelled voice arrives there).
class AudioFirstChannelScratch {
public:
    static constexpr std::size_t storageBytes = 262'144;

    AudioFirstChannelScratch();

    void copy(const BufferList& list, const PcmFormat& description, std::uint32_t frames,
        std::optional<double> start, double receiptTime, AudioPacketPool& pool) noexcept;

private:
    struct FreeDeleter {
        void operator()(std::byte* p) const noexcept;
    };
    std::unique_ptr<std::byte, FreeDeleter> m_storage;
    BufferList m_list;
};

} // namespace norvail
