#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/capture_authority.h"
#include "core/capture/pcm.h"
#include "tests/support/fake_clock.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace norvail::test {

// One run's authority and a pool over a fake clock, with helpers that build callbacks.
struct CaptureRun {
    FakeCaptureClock clock { 1'000.0 };
    std::shared_ptr<AudioCaptureAuthority> authority
        = std::make_shared<AudioCaptureAuthority>(clock);
    AudioPacketPool pool { Channel::meeting, authority };

    AudioCaptureAuthority::Diagnostics::Channel& meter()
    {
        return authority->diagnostics().meeting;
    }
};

// Interleaved samples held for a callback, with the list that points at them.
struct Callback {
    PcmFormat format;
    std::vector<std::vector<std::byte>> blocks;
    BufferList list;

    Callback(const PcmFormat& f, std::uint32_t frames)
        : format(f)
    {
        const std::uint32_t buffers = f.isNonInterleaved() ? f.channelsPerFrame : 1;
        const std::uint32_t channels = f.isNonInterleaved() ? 1 : f.channelsPerFrame;
        list.count = buffers;
        blocks.resize(buffers);
        for (std::uint32_t i = 0; i < buffers; ++i) {
            blocks[i].resize(static_cast<std::size_t>(f.bytesPerFrame) * frames);
            list.buffers[i]
                = { channels, static_cast<std::uint32_t>(blocks[i].size()), blocks[i].data() };
        }
    }

    // Fills every float sample of buffer `index` with `value`.
    void fill(float value, std::size_t index = 0)
    {
        for (std::size_t at = 0; at + sizeof(float) <= blocks[index].size(); at += sizeof(float))
            std::memcpy(blocks[index].data() + at, &value, sizeof(float));
    }
};

inline PcmFormat floatStereo(double rate = 48'000)
{
    return makePcmFormat(PcmCommonFormat::float32, rate, 2, true);
}

inline PcmFormat floatMono(double rate = 48'000)
{
    return makePcmFormat(PcmCommonFormat::float32, rate, 1, true);
}

} // namespace norvail::test
