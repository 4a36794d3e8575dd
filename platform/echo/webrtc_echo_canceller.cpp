/*
 * Wraps WebRTC's audio processing module as an EchoCanceller that works on mono frames at the
 * factory's rate. make() creates and configures the module and hands it to a canceller, which then
 * owns it. Meeting audio goes in through reverse() as the far-end reference, and microphone audio
 * through process(), which cancels echo in the frame itself. A frame of any other length than one
 * stream block is refused with false.
 */
#include "platform/echo/webrtc_echo_canceller.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cmath>
#include <vector>

namespace norvail {

namespace {

class WebRtcEchoCanceller final : public EchoCanceller {
public:
    // The stream config is mono at 16,000 Hz, whose block is 10 ms, or 160 frames. The scratch
    // buffer is sized to one such block.
    explicit WebRtcEchoCanceller(std::unique_ptr<webrtc::AudioProcessing> module)
        : m_module(std::move(module))
        , m_stream(static_cast<int>(WebRtcEchoCancellerFactory::rate), 1)
        , m_scratch(m_stream.num_frames())
    {
    }

    [[nodiscard]] std::uint32_t rate() const noexcept override
    {
        return WebRtcEchoCancellerFactory::rate;
    }

    [[nodiscard]] double referenceLead() const noexcept override
    {
        return WebRtcEchoCancellerFactory::referenceLead;
    }

    // Feeds the reference to the module. The module's copy of the reverse output lands in the
    // scratch buffer and is not used.
    bool reverse(std::span<const float> frame) override
    {
        if (frame.size() != m_stream.num_frames())
            return false;
        const float* const input[] = { frame.data() };
        float* const output[] = { m_scratch.data() };
        return m_module->ProcessReverseStream(input, m_stream, m_stream, output)
            == webrtc::AudioProcessing::kNoError;
    }

    // Cancels echo in place, reporting the lead as the stream delay: 0.05 s rounds to 50 ms.
    bool process(std::span<float> frame) override
    {
        if (frame.size() != m_stream.num_frames())
            return false;
        // The module estimates the delay itself, from the reported one: the far end goes the
        // lead ahead, so an echo comes at least that much after its reference.
        m_module->set_stream_delay_ms(
            static_cast<int>(std::lround(WebRtcEchoCancellerFactory::referenceLead * 1'000)));
        float* const channels[] = { frame.data() };
        const int status = m_module->ProcessStream(channels, m_stream, m_stream, channels);
        // The bad-stream-parameter warning still counts as success, so only real errors make the
        // frame fail.
        return status == webrtc::AudioProcessing::kNoError
            || status == webrtc::AudioProcessing::kBadStreamParameterWarning;
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> m_module;
    webrtc::StreamConfig m_stream;
    std::vector<float> m_scratch;
};

} // namespace

std::unique_ptr<EchoCanceller> WebRtcEchoCancellerFactory::make()
{
    webrtc::Config config;
    // Turns on the extended filter and the module's own delay estimate, and turns off the
    // experimental gain control.
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> module(webrtc::AudioProcessing::Create(config));
    if (!module)
        return nullptr;
    using Layout = webrtc::AudioProcessing::ChannelLayout;
    const int hz = static_cast<int>(rate);
    // Each set-up step must return kNoError. The first failure ends the chain, and nothing is
    // returned.
    if (module->Initialize(hz, hz, hz, Layout::kMono, Layout::kMono, Layout::kMono)
            != webrtc::AudioProcessing::kNoError
        || module->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError
        || module->echo_cancellation()->enable_drift_compensation(false)
            != webrtc::AudioProcessing::kNoError
        || module->echo_cancellation()->set_suppression_level(
               webrtc::EchoCancellation::kHighSuppression)
            != webrtc::AudioProcessing::kNoError
        || module->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError)
        return nullptr;
    return std::make_unique<WebRtcEchoCanceller>(std::move(module));
}

} // namespace norvail
