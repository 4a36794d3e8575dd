#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Plain descriptions of PCM audio as the capture path hands it around: a stream format with the
// nine classic fields, a list of up to 32 buffers that point at someone else's memory, an owning
// PCM buffer, exact tick times and a view of one delivered sample buffer. The sources translate
// what the sound server gives them into these, so everything after them runs without hardware.
namespace norvail {

// Four-character code of linear PCM ('lpcm').
inline constexpr std::uint32_t linearPcmFormatID = 0x6C70636D;

inline constexpr std::uint32_t pcmFlagIsFloat = 0x1;
inline constexpr std::uint32_t pcmFlagIsBigEndian = 0x2;
inline constexpr std::uint32_t pcmFlagIsSignedInteger = 0x4;
inline constexpr std::uint32_t pcmFlagIsPacked = 0x8;
inline constexpr std::uint32_t pcmFlagIsNonInterleaved = 0x20;

// One stream format, field for field.
struct PcmFormat {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;

    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;

    [[nodiscard]] bool isNonInterleaved() const noexcept
    {
        return (formatFlags & pcmFlagIsNonInterleaved) != 0;
    }
};

// The sample representations an owning buffer can hold.
enum class PcmCommonFormat { float32, float64, int16, int32 };

// Packed native-endian linear PCM of `common` samples. Interleaved formats carry every channel
// in one buffer; non-interleaved ones one buffer per channel.
[[nodiscard]] PcmFormat makePcmFormat(
    PcmCommonFormat common, double sampleRate, std::uint32_t channels, bool interleaved);
// The representation of a format an owning buffer can hold, or nothing: linear PCM, packed,
// little-endian, a positive finite rate, 1 to 32 channels, one frame per packet and sample
// sizes that agree with the layout.
[[nodiscard]] std::optional<PcmCommonFormat> commonFormat(const PcmFormat& format) noexcept;

// One buffer of a list: its channel count, byte size and data, owned elsewhere.
struct AudioBuffer {
    std::uint32_t channels = 0;
    std::uint32_t bytes = 0;
    void* data = nullptr;
};

inline constexpr std::size_t maximumAudioBuffers = 32;

// Up to 32 buffers with a count in front: 8 bytes of header and 16 per buffer, 520 in all.
struct BufferList {
    std::uint32_t count = 0;
    std::array<AudioBuffer, maximumAudioBuffers> buffers {};

    [[nodiscard]] std::span<const AudioBuffer> used() const noexcept
    {
        return { buffers.data(), count <= maximumAudioBuffers ? count : maximumAudioBuffers };
    }
};
static_assert(sizeof(BufferList) == 520);

// Bytes a list of `buffers` buffers takes in that layout.
[[nodiscard]] constexpr std::size_t bufferListSize(std::size_t buffers) noexcept
{
    return 8 + 16 * buffers;
}

// An owning PCM buffer: a format, a capacity in frames, a frame length and one byte block per
// buffer of the format's layout. Only `make` builds one, so the format is always representable.
class PcmBuffer {
public:
    // Nothing when `commonFormat` refuses the format.
    [[nodiscard]] static std::optional<PcmBuffer> make(
        const PcmFormat& format, std::uint32_t frameCapacity);

    PcmBuffer(const PcmBuffer& other);
    PcmBuffer& operator=(const PcmBuffer& other);
    PcmBuffer(PcmBuffer&&) noexcept = default;
    PcmBuffer& operator=(PcmBuffer&&) noexcept = default;
    ~PcmBuffer() = default;

    [[nodiscard]] const PcmFormat& format() const noexcept { return m_format; }
    [[nodiscard]] PcmCommonFormat common() const noexcept { return m_common; }
    [[nodiscard]] std::uint32_t frameCapacity() const noexcept { return m_capacity; }
    [[nodiscard]] std::uint32_t frameLength() const noexcept { return m_length; }
    // Also sets every buffer's byte size to `frames` frames. Refuses more than the capacity.
    bool setFrameLength(std::uint32_t frames) noexcept;

    // The buffers as a list; a caller may shrink `bytes` of an entry, never grow it past the
    // capacity, and may write through `data`.
    [[nodiscard]] BufferList& bufferList() noexcept { return m_list; }
    [[nodiscard]] const BufferList& bufferList() const noexcept { return m_list; }
    [[nodiscard]] std::uint32_t bufferCount() const noexcept { return m_list.count; }

    // Samples of channel `channel` of a non-interleaved float32 buffer, or of the only buffer
    // of a mono one; empty otherwise.
    [[nodiscard]] std::span<float> floatChannel(std::uint32_t channel) noexcept;
    [[nodiscard]] std::span<const float> floatChannel(std::uint32_t channel) const noexcept;

private:
    PcmBuffer(const PcmFormat& format, PcmCommonFormat common, std::uint32_t capacity);
    void pointList() noexcept;

    PcmFormat m_format;
    PcmCommonFormat m_common;
    std::uint32_t m_capacity;
    std::uint32_t m_length = 0;
    std::uint32_t m_bytesPerBuffer;
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    BufferList m_list;
};

// An exact time: `value` ticks of 1/`scale` seconds, with the flags of a media time. Sums and
// differences that overflow, or mix scales, come back not numeric.
struct Ticks {
    static constexpr std::uint32_t flagValid = 0x1;
    static constexpr std::uint32_t flagPositiveInfinity = 0x4;
    static constexpr std::uint32_t flagNegativeInfinity = 0x8;
    static constexpr std::uint32_t flagIndefinite = 0x10;

    std::int64_t value = 0;
    std::int32_t scale = 0;
    std::uint32_t flags = 0;

    [[nodiscard]] static constexpr Ticks make(std::int64_t value, std::int32_t scale) noexcept
    {
        return { value, scale, scale > 0 ? flagValid : 0u };
    }
    [[nodiscard]] static constexpr Ticks invalid() noexcept { return {}; }
    [[nodiscard]] static constexpr Ticks positiveInfinity() noexcept
    {
        return { 0, 0, flagValid | flagPositiveInfinity };
    }
    [[nodiscard]] static constexpr Ticks negativeInfinity() noexcept
    {
        return { 0, 0, flagValid | flagNegativeInfinity };
    }

    [[nodiscard]] constexpr bool isValid() const noexcept { return (flags & flagValid) != 0; }
    [[nodiscard]] constexpr bool isNumeric() const noexcept
    {
        return isValid() && scale > 0
            && (flags & (flagPositiveInfinity | flagNegativeInfinity | flagIndefinite)) == 0;
    }
    // Seconds as a float; NaN when not numeric.
    [[nodiscard]] double seconds() const noexcept;

    friend bool operator==(const Ticks&, const Ticks&) = default;
};

[[nodiscard]] Ticks operator+(Ticks a, Ticks b) noexcept;
[[nodiscard]] Ticks operator-(Ticks a, Ticks b) noexcept;
// Ticks added at the same scale; not numeric on overflow.
[[nodiscard]] Ticks advanced(Ticks time, std::int64_t ticks) noexcept;

// When a delivered sample buffer starts, on the host clock (nanoseconds of CLOCK_MONOTONIC at
// scale 10⁹ when the source knows it), or invalid.
struct PresentationTime {
    Ticks time;

    [[nodiscard]] static constexpr PresentationTime nanoseconds(std::int64_t ns) noexcept
    {
        return { Ticks::make(ns, 1'000'000'000) };
    }
    [[nodiscard]] static constexpr PresentationTime invalid() noexcept { return {}; }
};

// One delivered sample buffer as the scratch reads it: readiness, an optional stream format,
// the buffers (when the list can be had at all), the sample count and the presentation time.
struct SampleBufferView {
    bool dataReady = true;
    std::optional<PcmFormat> format;
    std::span<const AudioBuffer> buffers;
    bool listAvailable = true; // false when asking for the buffer list fails
    std::int64_t sampleCount = 0;
    PresentationTime presentationTime;
    // The presentation time comes from a sample clock not yet tied to a measured latency.
    bool startEstimated = false;
};

} // namespace norvail
