/*
 * Builds and checks PCM format descriptions, owns PCM sample memory behind a BufferList that
 * points into it, and does tick arithmetic that checks for overflow. makePcmFormat turns a
 * representation into a format, and commonFormat turns a format back into a representation an
 * owning buffer accepts. PcmBuffer::make runs commonFormat and a size check before the private
 * constructor allocates zeroed blocks; every copy points its list back at its own blocks. Ticks
 * sums and differences come back invalid for operands that are not numeric or mix scales, and as
 * an infinity on overflow.
 */
#include "core/capture/pcm.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace norvail {

namespace {

std::uint32_t sampleBytes(PcmCommonFormat common) noexcept
{
    switch (common) {
    case PcmCommonFormat::float32:
    case PcmCommonFormat::int32:
        return 4;
    case PcmCommonFormat::float64:
        return 8;
    case PcmCommonFormat::int16:
        return 2;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

} // namespace

PcmFormat makePcmFormat(
    PcmCommonFormat common, double sampleRate, std::uint32_t channels, bool interleaved)
{
    const bool isFloat = common == PcmCommonFormat::float32 || common == PcmCommonFormat::float64;
    const std::uint32_t bytes = sampleBytes(common);
    PcmFormat format;
    format.sampleRate = sampleRate;
    format.formatID = linearPcmFormatID;
    // Example: float32, 48000 Hz, 2 channels, interleaved gives float and packed flags, 8 bytes
    // per frame and 32 bits per channel; non-interleaved adds that flag and gives 4 bytes per
    // frame, one channel per buffer.
    format.formatFlags = (isFloat ? pcmFlagIsFloat : pcmFlagIsSignedInteger) | pcmFlagIsPacked
        | (interleaved ? 0u : pcmFlagIsNonInterleaved);
    format.bytesPerFrame = interleaved ? bytes * channels : bytes;
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = bytes * 8;
    return format;
}

std::optional<PcmCommonFormat> commonFormat(const PcmFormat& format) noexcept
{
    // More than 32 channels are refused because a BufferList has room for only 32 buffers, and a
    // non-interleaved buffer needs one per channel.
    if (format.formatID != linearPcmFormatID || !std::isfinite(format.sampleRate)
        || format.sampleRate <= 0 || format.channelsPerFrame < 1
        || format.channelsPerFrame > maximumAudioBuffers
        || (format.formatFlags & pcmFlagIsBigEndian) != 0)
        return std::nullopt;
    std::optional<PcmCommonFormat> common;
    if ((format.formatFlags & pcmFlagIsFloat) != 0) {
        if (format.bitsPerChannel == 32)
            common = PcmCommonFormat::float32;
        else if (format.bitsPerChannel == 64)
            common = PcmCommonFormat::float64;
    } else if ((format.formatFlags & pcmFlagIsSignedInteger) != 0) {
        if (format.bitsPerChannel == 16)
            common = PcmCommonFormat::int16;
        else if (format.bitsPerChannel == 32)
            common = PcmCommonFormat::int32;
    }
    if (!common)
        return std::nullopt;
    const std::uint32_t perChannel = sampleBytes(*common);
    // Example: int16 stereo expects 4 bytes per frame when interleaved and 2 when not; any other
    // value is refused.
    const std::uint32_t expected
        = format.isNonInterleaved() ? perChannel : perChannel * format.channelsPerFrame;
    if (format.bytesPerFrame != expected)
        return std::nullopt;
    return common;
}

std::optional<PcmBuffer> PcmBuffer::make(const PcmFormat& format, std::uint32_t frameCapacity)
{
    const auto common = commonFormat(format);
    if (!common)
        return std::nullopt;
    // The product is taken in 64 bits: 2³⁰ frames of 8 bytes is 2³³, which would wrap the 32-bit
    // per-buffer size.
    if (static_cast<std::uint64_t>(frameCapacity) * format.bytesPerFrame
        > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return PcmBuffer(format, *common, frameCapacity);
}

PcmBuffer::PcmBuffer(const PcmFormat& format, PcmCommonFormat common, std::uint32_t capacity)
    : m_format(format)
    , m_common(common)
    , m_capacity(capacity)
    , m_bytesPerBuffer(capacity * format.bytesPerFrame)
{
    // Interleaved audio gets one block that holds every channel; non-interleaved audio gets one
    // block per channel, each zeroed.
    const std::uint32_t buffers = format.isNonInterleaved() ? format.channelsPerFrame : 1;
    m_blocks.reserve(buffers);
    for (std::uint32_t i = 0; i < buffers; ++i) {
        m_blocks.push_back(std::make_unique<std::byte[]>(m_bytesPerBuffer));
        std::memset(m_blocks.back().get(), 0, m_bytesPerBuffer);
    }
    pointList();
    // The length starts at 0, so every list entry reports 0 bytes until a caller sets frames.
    setFrameLength(0);
}

PcmBuffer::PcmBuffer(const PcmBuffer& other)
    : m_format(other.m_format)
    , m_common(other.m_common)
    , m_capacity(other.m_capacity)
    , m_length(other.m_length)
    , m_bytesPerBuffer(other.m_bytesPerBuffer)
    , m_list(other.m_list)
{
    m_blocks.reserve(other.m_blocks.size());
    for (const auto& block : other.m_blocks) {
        m_blocks.push_back(std::make_unique<std::byte[]>(m_bytesPerBuffer));
        std::memcpy(m_blocks.back().get(), block.get(), m_bytesPerBuffer);
    }
    // m_list was copied with the other buffer's pointers; pointList keeps the byte sizes but aims
    // the data at this copy's blocks.
    pointList();
}

PcmBuffer& PcmBuffer::operator=(const PcmBuffer& other)
{
    if (this != &other) {
        // Copying first and then moving leaves *this unchanged if an allocation in the copy
        // throws.
        PcmBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void PcmBuffer::pointList() noexcept
{
    m_list.count = static_cast<std::uint32_t>(m_blocks.size());
    // Each entry of a non-interleaved list carries one channel; the single interleaved entry
    // carries them all.
    const std::uint32_t channels = m_format.isNonInterleaved() ? 1 : m_format.channelsPerFrame;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        m_list.buffers[i].channels = channels;
        m_list.buffers[i].data = m_blocks[i].get();
    }
}

bool PcmBuffer::setFrameLength(std::uint32_t frames) noexcept
{
    if (frames > m_capacity)
        return false;
    m_length = frames;
    for (std::uint32_t i = 0; i < m_list.count; ++i)
        m_list.buffers[i].bytes = frames * m_format.bytesPerFrame;
    return true;
}

std::span<float> PcmBuffer::floatChannel(std::uint32_t channel) noexcept
{
    if (m_common != PcmCommonFormat::float32)
        return {};
    const bool separate = m_format.isNonInterleaved();
    // Channels of interleaved multichannel audio are not contiguous, so only mono interleaved
    // audio, channel 0, gets a span.
    if (!separate && !(m_format.channelsPerFrame == 1 && channel == 0))
        return {};
    if (channel >= m_list.count)
        return {};
    return { static_cast<float*>(m_list.buffers[channel].data), m_length };
}

std::span<const float> PcmBuffer::floatChannel(std::uint32_t channel) const noexcept
{
    // The non-const overload writes nothing, so the const one reuses it and returns a read-only
    // span.
    return const_cast<PcmBuffer*>(this)->floatChannel(channel);
}

double Ticks::seconds() const noexcept
{
    if (!isNumeric())
        return std::numeric_limits<double>::quiet_NaN();
    // Example: 96000 ticks at scale 48000 is 2.0 seconds.
    return static_cast<double>(value) / static_cast<double>(scale);
}

namespace {

Ticks overflowed(bool positive) noexcept
{
    return positive ? Ticks::positiveInfinity() : Ticks::negativeInfinity();
}

} // namespace

Ticks operator+(Ticks a, Ticks b) noexcept
{
    if (!a.isNumeric() || !b.isNumeric() || a.scale != b.scale)
        return Ticks::invalid();
    std::int64_t sum = 0;
    // A sum can overflow only when both values share a sign, so b's sign picks the infinity:
    // INT64_MAX + 1 gives positive infinity.
    if (__builtin_add_overflow(a.value, b.value, &sum))
        return overflowed(b.value > 0);
    return Ticks::make(sum, a.scale);
}

Ticks operator-(Ticks a, Ticks b) noexcept
{
    if (!a.isNumeric() || !b.isNumeric() || a.scale != b.scale)
        return Ticks::invalid();
    std::int64_t difference = 0;
    // A difference overflows upward only when b is negative: INT64_MAX − (−1) gives positive
    // infinity, INT64_MIN − 1 negative infinity.
    if (__builtin_sub_overflow(a.value, b.value, &difference))
        return overflowed(b.value < 0);
    return Ticks::make(difference, a.scale);
}

Ticks advanced(Ticks time, std::int64_t ticks) noexcept
{
    // A time that is not numeric comes back unchanged, so an infinity stays an infinity rather
    // than turning invalid.
    if (!time.isNumeric())
        return time;
    return time + Ticks::make(ticks, time.scale);
}

} // namespace norvail
