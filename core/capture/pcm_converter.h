#pragma once

#include "core/capture/pcm.h"

#include <cstdint>
#include <memory>
#include <optional>

// Turns a packet's PCM, whatever its representation, into the speech format: a mono float mix at
// the source rate, then a resampler that keeps its state from one packet to the next.
namespace norvail {

struct ConvertedAudio {
    PcmBuffer buffer;
    double level = 0; // RMS of the mono mix, 0 to 1
};

class AudioPCMConverter {
public:
    AudioPCMConverter();
    ~AudioPCMConverter();
    AudioPCMConverter(const AudioPCMConverter&) = delete;
    AudioPCMConverter& operator=(const AudioPCMConverter&) = delete;

    // Throws AudioCaptureError::unavailable. The converted buffer may hold 0 frames.
    ConvertedAudio convert(const PcmBuffer& buffer, const PcmFormat& target);

    // `frames` zero frames of `format`; nothing for 0 frames or a format no buffer can hold.
    [[nodiscard]] static std::optional<PcmBuffer> silence(
        std::uint32_t frames, const PcmFormat& format);

    // A resampler is held (made by the first conversion that needed one).
    [[nodiscard]] bool hasConverter() const noexcept { return m_state != nullptr; }

private:
    void* m_state = nullptr; // the libsamplerate state
    PcmFormat m_input;
    PcmFormat m_output;
};

} // namespace norvail
