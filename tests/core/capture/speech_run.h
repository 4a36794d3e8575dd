#pragma once

#include "core/capture/audio_packet_pool.h"
#include "core/capture/capture_authority.h"
#include "core/capture/event_mailbox.h"
#include "tests/support/capture_event_recorder.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"

#include <memory>
#include <vector>

// One capture run's speech side over fakes: clock, strand, engine, and every event collected.
namespace norvail::test {

struct SpeechRun {
    FakeCaptureClock clock { 1'000.0 };
    std::shared_ptr<AudioCaptureAuthority> authority
        = std::make_shared<AudioCaptureAuthority>(clock);
    std::shared_ptr<AudioEventMailbox> mailbox = std::make_shared<AudioEventMailbox>(authority);
    std::shared_ptr<AudioSourceSignals> signals = std::make_shared<AudioSourceSignals>();
    ManualExecutor strand;
    FakeSpeechEngine engine;
    CaptureEventRecorder recorder { mailbox };
    std::vector<CaptureEvent>& events = recorder.events;

    // Moves the capture clock and the strand's virtual time together.
    void advance(double seconds)
    {
        clock.set(clock.now() + seconds);
        strand.advance(
            std::chrono::duration_cast<Executor::Duration>(std::chrono::duration<double>(seconds)));
    }

    template <typename Kind> std::vector<Kind> eventsOf() const { return recorder.of<Kind>(); }
};

// A mono float packet at `rate` of `frames` samples of `value`, starting at `start`.
inline AudioPacket packet(double start, std::uint32_t frames, std::int64_t sequence,
    float value = 0.1F, double rate = 16'000)
{
    PcmBuffer buffer
        = *PcmBuffer::make(makePcmFormat(PcmCommonFormat::float32, rate, 1, true), frames);
    buffer.setFrameLength(frames);
    auto* samples = static_cast<float*>(buffer.bufferList().buffers[0].data);
    std::fill(samples, samples + frames, value);
    return { std::move(buffer), start, start + frames / rate, sequence, false };
}

} // namespace norvail::test
