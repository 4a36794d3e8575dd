/*
 * Repackages delivered audio for AudioPacketPool without allocating per call.
 * AudioSampleBufferScratch copies a SampleBufferView's buffer descriptors into a preallocated
 * BufferList and checks the list size and sample count. It then hands the list to the pool with a
 * converted start time and a receipt time from the clock. AudioFirstChannelScratch reduces
 * multi-channel linear PCM to channel 0 and passes on a mono format. Malformed input is counted on
 * the pool and dropped.
 */
#include "core/capture/scratch.h"

#include "core/capture/capture_types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace norvail {

// The list storage is allocated once here, so copy never allocates.
AudioSampleBufferScratch::AudioSampleBufferScratch(const CaptureClock& clock)
    : m_clock(clock)
    , m_storage(std::make_unique<BufferList>())
{
}

void AudioSampleBufferScratch::copy(const SampleBufferView& sample, AudioPacketPool& pool) noexcept
{
    // These three cases return without counting anything as malformed.
    if (!pool.authority().acceptsAudio() || !sample.dataReady || !sample.format)
        return;
    const std::size_t needed = bufferListSize(sample.buffers.size());
    // A size below one buffer's list means no buffers. A size above `size` means more buffers than
    // the 520-byte storage holds.
    if (!sample.listAvailable || needed < bufferListSize(1)
        || needed > static_cast<std::size_t>(size)) {
        pool.countMalformedDelivery();
        return;
    }
    BufferList& list = *m_storage;
    list.count = static_cast<std::uint32_t>(sample.buffers.size());
    for (std::size_t i = 0; i < sample.buffers.size(); ++i)
        list.buffers[i] = sample.buffers[i];
    if (sample.sampleCount <= 0 || sample.sampleCount > std::numeric_limits<std::uint32_t>::max()) {
        pool.countMalformedDelivery();
        return;
    }
    // `start` may be empty; the receipt time always comes from the clock.
    const std::optional<double> start = secondsForPresentationTime(sample.presentationTime);
    pool.copy(list, *sample.format, static_cast<std::uint32_t>(sample.sampleCount), start,
        m_clock.now(), sample.startEstimated);
}

// Memory from std::aligned_alloc is released with std::free.
void AudioFirstChannelScratch::FreeDeleter::operator()(std::byte* p) const noexcept
{
    std::free(p);
}

AudioFirstChannelScratch::AudioFirstChannelScratch()
{
    // 262144 is a multiple of 64, as aligned_alloc requires of its size.
    auto* bytes = static_cast<std::byte*>(std::aligned_alloc(64, storageBytes));
    if (bytes == nullptr)
        throw std::bad_alloc();
    std::memset(bytes, 0, storageBytes);
    m_storage.reset(bytes);
}

void AudioFirstChannelScratch::copy(const BufferList& list, const PcmFormat& description,
    std::uint32_t frames, std::optional<double> start, double receiptTime,
    AudioPacketPool& pool) noexcept
{
    // Anything that is not linear PCM, or has at most one channel, goes to the pool unchanged.
    if (description.formatID != linearPcmFormatID || description.channelsPerFrame <= 1) {
        pool.copy(list, description, frames, start, receiptTime);
        return;
    }
    const std::uint32_t channels = description.channelsPerFrame;
    if (description.isNonInterleaved()) {
        if (list.count != channels || list.count < 1) {
            pool.countMalformedCallback();
            return;
        }
        // Non-interleaved channel 0 is buffers[0] itself, so it is passed on without copying.
        m_list.count = 1;
        m_list.buffers[0] = { 1, list.buffers[0].bytes, list.buffers[0].data };
        PcmFormat mono = description;
        mono.channelsPerFrame = 1;
        pool.copy(m_list, mono, frames, start, receiptTime);
        return;
    }
    const std::uint32_t bytesPerFrame = description.bytesPerFrame;
    const AudioBuffer& source = list.buffers[0];
    // `s` is bytes per sample; for example, stereo int16 with 4 bytes per frame gives 2.
    const std::uint32_t s = bytesPerFrame != 0 ? bytesPerFrame / channels : 0;
    // The source must cover every frame, and the copy must fit the storage; with s = 4, that
    // allows at most 65536 frames.
    if (list.count != 1 || bytesPerFrame == 0 || bytesPerFrame % channels != 0
        || source.data == nullptr || frames == 0
        || static_cast<std::uint64_t>(source.bytes)
            < static_cast<std::uint64_t>(bytesPerFrame) * frames
        || static_cast<std::uint64_t>(s) * frames > storageBytes) {
        pool.countMalformedCallback();
        return;
    }
    const auto* from = static_cast<const std::byte*>(source.data);
    std::byte* to = m_storage.get();
    for (std::uint32_t i = 0; i < frames; ++i)
        std::memcpy(to + static_cast<std::size_t>(i) * s,
            from + static_cast<std::size_t>(i) * bytesPerFrame, s);
    m_list.count = 1;
    m_list.buffers[0] = { 1, s * frames, to };
    PcmFormat mono = description;
    // A packet's size is recomputed for one channel, counting at least one frame per packet.
    mono.bytesPerPacket = s * std::max<std::uint32_t>(1, description.framesPerPacket);
    mono.bytesPerFrame = s;
    mono.channelsPerFrame = 1;
    pool.copy(m_list, mono, frames, start, receiptTime);
}

} // namespace norvail
