/*
 * Converts one PCM buffer into a requested speech format in two stages. First, monoFloat averages
 * every channel of any of the four common sample types into a float32 mono buffer at the source
 * rate and measures the mix's RMS level. Then convert resamples that mono signal with a
 * libsamplerate state that persists across calls, and writes each resampled sample into every
 * channel of the target representation. The state is rebuilt only when the mono input format or
 * the target changes, so the packets of one stream share filter history. silence builds
 * zero-filled buffers of any format.
 */
#include "core/capture/pcm_converter.h"

#include "core/capture/capture_types.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace norvail {

namespace {

const char* const monoFailure = "Could not prepare mono audio for local speech.";
const char* const representationFailure
    = "The native audio source supplied an unsupported PCM representation.";

// memcpy reads the element without needing `data` to be aligned for T. Dividing by `divisor` maps
// integers onto about -1 to 1; for example, an int16 value of -16384 divided by 32768 gives -0.5.
template <typename T> float sampleAt(const void* data, std::size_t index, float divisor)
{
    T value;
    std::memcpy(&value, static_cast<const std::byte*>(data) + index * sizeof(T), sizeof(T));
    return static_cast<float>(value) / divisor;
}

float readSample(PcmCommonFormat common, const void* data, std::size_t index) noexcept
{
    switch (common) {
    case PcmCommonFormat::float32:
        return sampleAt<float>(data, index, 1.0f);
    case PcmCommonFormat::float64: {
        double value;
        std::memcpy(
            &value, static_cast<const std::byte*>(data) + index * sizeof(double), sizeof(double));
        // float64 is narrowed directly, with no scaling.
        return static_cast<float>(value);
    }
    case PcmCommonFormat::int16:
        return sampleAt<std::int16_t>(data, index, 32'768.0f);
    case PcmCommonFormat::int32:
        return sampleAt<std::int32_t>(data, index, 2'147'483'648.0f);
    }
    // Reached only for a value outside the listed enumerators, which reads as silence.
    return 0;
}

void writeSample(PcmCommonFormat common, void* data, std::size_t index, float value) noexcept
{
    auto* at = static_cast<std::byte*>(data);
    switch (common) {
    case PcmCommonFormat::float32:
        std::memcpy(at + index * sizeof(float), &value, sizeof(float));
        return;
    case PcmCommonFormat::float64: {
        const double wide = value;
        std::memcpy(at + index * sizeof(double), &wide, sizeof(double));
        return;
    }
    case PcmCommonFormat::int16: {
        // Writing scales by 32767 while reading divides by 32768. So -1.0 writes as -32767, and
        // 0.5 writes as 16384, because std::round takes 16383.5 away from zero.
        const float scaled = std::round(std::clamp(value, -1.0f, 1.0f) * 32'767.0f);
        const auto narrow = static_cast<std::int16_t>(scaled);
        std::memcpy(at + index * sizeof(std::int16_t), &narrow, sizeof(std::int16_t));
        return;
    }
    case PcmCommonFormat::int32: {
        // The scaling is done in double because a float cannot hold 2147483647: it would round up
        // to 2147483648, which no int32 can hold.
        const double scaled
            = std::round(std::clamp(static_cast<double>(value), -1.0, 1.0) * 2'147'483'647.0);
        const auto narrow = static_cast<std::int32_t>(scaled);
        std::memcpy(at + index * sizeof(std::int32_t), &narrow, sizeof(std::int32_t));
        return;
    }
    }
}

// The mono float mix of `source` and its level.
ConvertedAudio monoFloat(const PcmBuffer& source)
{
    const PcmFormat& format = source.format();
    auto mono = PcmBuffer::make(
        makePcmFormat(PcmCommonFormat::float32, format.sampleRate, 1, false), source.frameLength());
    if (!mono)
        throw AudioCaptureError::unavailable(monoFailure);
    const std::uint32_t frames = source.frameLength();
    mono->setFrameLength(frames);
    std::span<float> out = mono->floatChannel(0);
    // A nonzero length with no channel storage means the buffer could not be laid out.
    if (frames > 0 && out.data() == nullptr)
        throw AudioCaptureError::unavailable(monoFailure);
    // Zero frames return an empty buffer with level 0, which keeps the RMS division below away
    // from frames == 0.
    if (frames == 0)
        return { std::move(*mono), 0 };
    const std::uint32_t channels = format.channelsPerFrame;
    const BufferList& list = source.bufferList();
    const bool separate = format.isNonInterleaved();
    // Non-interleaved data needs one buffer per channel; interleaved data needs only buffer 0.
    // Checking first means the mix loop never reads a missing buffer.
    for (std::uint32_t c = 0; c < (separate ? channels : 1u); ++c)
        if (c >= list.count || list.buffers[c].data == nullptr)
            throw AudioCaptureError::unavailable(representationFailure);
    double squares = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) {
            // Interleaved samples sit at i * channels + c; for example, in stereo the right sample
            // of frame 3 is element 7.
            const float sample = separate ? readSample(source.common(), list.buffers[c].data, i)
                                          : readSample(source.common(), list.buffers[0].data,
                                              static_cast<std::size_t>(i) * channels + c);
            // A NaN or infinite sample counts as 0 but still counts in the divisor. For example,
            // stereo with a NaN on the left and 0.4 on the right mixes to 0.2.
            sum += std::isfinite(sample) ? sample : 0.0f;
        }
        const float value = sum / static_cast<float>(channels);
        out[i] = value;
        squares += static_cast<double>(value) * value;
    }
    // RMS over all frames, capped at 1 because float input may exceed full scale. For example, a
    // constant 0.5 gives a level of 0.5.
    const double level = std::min(std::sqrt(squares / frames), 1.0);
    return { std::move(*mono), level };
}

} // namespace

AudioPCMConverter::AudioPCMConverter() = default;

// Frees the libsamplerate state, if any conversion created one.
AudioPCMConverter::~AudioPCMConverter()
{
    if (m_state != nullptr)
        src_delete(static_cast<SRC_STATE*>(m_state));
}

ConvertedAudio AudioPCMConverter::convert(const PcmBuffer& buffer, const PcmFormat& target)
{
    ConvertedAudio mono = monoFloat(buffer);
    const PcmFormat& monoFormat = mono.buffer.format();
    // When the mix already has the target format, no resampler is created and the mix is returned
    // unchanged.
    if (monoFormat == target)
        return mono;

    const auto targetCommon = commonFormat(target);
    // Keeping the state while both formats stay the same carries filter history from one packet
    // into the next.
    if (m_state == nullptr || m_input != monoFormat || m_output != target) {
        if (m_state != nullptr) {
            src_delete(static_cast<SRC_STATE*>(m_state));
            m_state = nullptr;
        }
        int error = 0;
        // One channel, because the mono mix is what gets resampled. A target with no common sample
        // type fails here with the same error as a failed src_new.
        SRC_STATE* state = targetCommon ? src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error) : nullptr;
        if (state == nullptr)
            throw AudioCaptureError::unavailable(
                "Could not create the local speech audio converter.");
        m_state = state;
        m_input = monoFormat;
        m_output = target;
    }

    // The ratio is output frames per input frame; for example, 48000 to 16000 gives 1/3.
    const double ratio = target.sampleRate / monoFormat.sampleRate;
    const std::uint32_t frames = mono.buffer.frameLength();
    // Room for ceil(ratio * frames) plus 32 spare frames; for example, 480 frames at 1/3 gives 160
    // + 32 = 192. A size that does not fit in uint32 leaves `output` empty.
    const double wanted = std::ceil(ratio * frames) + 32;
    std::optional<PcmBuffer> output;
    if (wanted < static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        output = PcmBuffer::make(target, static_cast<std::uint32_t>(wanted));
    if (!output)
        throw AudioCaptureError::unavailable("Could not allocate a bounded speech buffer.");
    const std::uint32_t capacity = output->frameCapacity();

    // Resampled samples go into a float vector first, because the target buffer may hold integers.
    std::vector<float> resampled(capacity);
    SRC_DATA data {};
    data.data_in = mono.buffer.floatChannel(0).data();
    data.input_frames = static_cast<long>(frames);
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(capacity);
    // end_of_input stays 0, so the resampler may hold samples back for the next packet. `produced`
    // can therefore be below ratio * frames, even 0.
    data.end_of_input = 0;
    data.src_ratio = ratio;
    long produced = 0;
    for (;;) {
        const int error = src_process(static_cast<SRC_STATE*>(m_state), &data);
        if (error != 0)
            throw AudioCaptureError::unavailable(
                std::string("Local audio conversion failed: ") + src_strerror(error));
        produced += data.output_frames_gen;
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
        data.data_out += data.output_frames_gen;
        data.output_frames -= data.output_frames_gen;
        // The loop stops when the input is used up, when the output space is full, or when a pass
        // neither consumed nor produced anything, which keeps it from spinning.
        if (data.input_frames <= 0 || data.output_frames <= 0
            || (data.input_frames_used == 0 && data.output_frames_gen == 0))
            break;
    }

    // `produced` never exceeds `capacity`, because output_frames shrinks by each pass's output.
    const auto length = static_cast<std::uint32_t>(produced);
    output->setFrameLength(length);
    BufferList& list = output->bufferList();
    const std::uint32_t channels = target.channelsPerFrame;
    const bool separate = target.isNonInterleaved();
    // The one resampled value is copied into every channel of the target frame.
    for (std::uint32_t i = 0; i < length; ++i)
        for (std::uint32_t c = 0; c < channels; ++c) {
            if (separate)
                writeSample(*targetCommon, list.buffers[c].data, i, resampled[i]);
            else
                writeSample(*targetCommon, list.buffers[0].data,
                    static_cast<std::size_t>(i) * channels + c, resampled[i]);
        }
    // The level is that of the mono mix before resampling.
    return { std::move(*output), mono.level };
}

std::optional<PcmBuffer> AudioPCMConverter::silence(std::uint32_t frames, const PcmFormat& format)
{
    if (frames == 0)
        return std::nullopt;
    auto buffer = PcmBuffer::make(format, frames);
    if (!buffer)
        return std::nullopt;
    buffer->setFrameLength(frames);
    BufferList& list = buffer->bufferList();
    // Zero bytes are silence for the float and signed integer sample types used here.
    for (std::uint32_t i = 0; i < list.count; ++i)
        std::memset(list.buffers[i].data, 0, list.buffers[i].bytes);
    return buffer;
}

} // namespace norvail
