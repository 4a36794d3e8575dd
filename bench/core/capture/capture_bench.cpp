// The producer path (one 1,024-frame float packet through the sample-buffer scratch into a pool
// slot) against a plain copy of the same bytes, and one analyzer timeline step per packet.
#include "core/capture/analyzer_timeline.h"
#include "core/capture/audio_packet_pool.h"
#include "core/capture/scratch.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace norvail;

namespace {

// One packet of 1,024 frames at 48 kHz lasts 1,024 / 48,000 ≈ 21.33 ms, which sets the
// presentation-time step and the timeline step below.
constexpr std::uint32_t frames = 1'024;

// Only scratch.copy is timed, by manual time; allocations made inside that call are summed across
// iterations, and the pool is emptied now and then so copies keep finding slots.
void producerPath(benchmark::State& state)
{
    test::FakeCaptureClock clock(1'000.0);
    auto authority = std::make_shared<AudioCaptureAuthority>(clock);
    AudioPacketPool pool(Channel::meeting, authority);
    AudioSampleBufferScratch scratch(clock);
    std::vector<float> samples(2 * frames, 0.25f);
    // Two interleaved float channels of 1,024 frames: 1,024 × 2 × 4 bytes = 8,192, written as
    // frames * 8.
    const AudioBuffer buffer { 2, frames * 8, samples.data() };
    SampleBufferView view;
    view.format = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, true);
    view.buffers = { &buffer, 1 };
    view.sampleCount = frames;
    std::int64_t allocations = 0;
    std::int64_t ns = 999'000'000'000;
    for (auto _ : state) {
        // Each packet's time advances by 21,333,333 ns, one packet's duration, starting near 999
        // s.
        view.presentationTime = PresentationTime::nanoseconds(ns += 21'333'333);
        test::AllocationScope scope;
        const auto begin = std::chrono::steady_clock::now();
        scratch.copy(view, pool);
        const auto end = std::chrono::steady_clock::now();
        allocations += scope.count();
        // Only the copy's span is reported, so the allocation scope and draining stay out of the
        // result.
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        // Taking every pending packet once the pool reaches capacity keeps take() out of most
        // iterations; packetsLost reports whatever drops the pool still recorded.
        if (pool.pending() == AudioPacketPool::capacity)
            while (pool.take()) { }
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["packetsLost"] = static_cast<double>(pool.takeLosses().dropped);
}
// Nine repetitions reported as aggregates only, so the mean, median and spread are compared with
// plainCopy's.
BENCHMARK(producerPath)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

// The peer: copying the same 8 KiB into preallocated memory and nothing else.
void plainCopy(benchmark::State& state)
{
    std::vector<float> samples(2 * frames, 0.25f);
    std::vector<float> target(2 * frames);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        std::memcpy(target.data(), samples.data(), samples.size() * sizeof(float));
        benchmark::DoNotOptimize(target.data());
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}
BENCHMARK(plainCopy)->UseManualTime()->Repetitions(9)->ReportAggregatesOnly(true);

// One packet's timeline step: prepare, interval and accept, on a steady 21.3 ms stream.
void timelineInterval(benchmark::State& state)
{
    AudioAnalyzerTimeline timeline;
    const double duration = frames / 48'000.0;
    double start = 100.0;
    std::int64_t sequence = 0;
    for (auto _ : state) {
        const AudioAnalyzerTimeline::PacketTiming packet { start, start + duration, 48'000, frames,
            ++sequence, false };
        benchmark::DoNotOptimize(timeline.prepare(packet, 99.0, 16'000));
        // accept runs only when interval yields a value, moving the timeline on to that interval's
        // end.
        if (const auto interval
            = timeline.interval(342, 99.0, std::numeric_limits<double>::infinity()))
            timeline.accept(interval->end);
        start += duration;
    }
}
BENCHMARK(timelineInterval)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
