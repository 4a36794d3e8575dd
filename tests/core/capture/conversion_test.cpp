/*
 * Tests the path from a device callback to a pool packet, and the PCM converter that follows it.
 * AudioFirstChannelScratch copies channel 0 of a callback's buffer list into a mono packet in the
 * run's pool. AudioSampleBufferScratch does the same for a sample-buffer view and takes the packet
 * start from its presentation time. Both count callbacks and malformed input on the run's meter
 * and in the pool's losses. AudioPCMConverter mixes to mono, resamples with state carried from
 * call to call, and reports a level capped at 1.0. Its silence helper makes zeroed buffers.
 * filledBuffer writes computed samples at the offset each layout needs.
 */
#include "core/capture/capture_types.h"
#include "core/capture/pcm_converter.h"
#include "core/capture/scratch.h"
#include "tests/core/capture/capture_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

using namespace norvail;
using namespace norvail::test;

TEST(AudioFirstChannelScratch, KeepsChannelZeroOfInterleavedAudio)
{
    CaptureRun run;
    AudioFirstChannelScratch scratch;
    const PcmFormat stereo16 = makePcmFormat(PcmCommonFormat::int16, 48'000, 2, true);
    // One interleaved block of 480 frames, each frame 4 bytes: two int16 samples.
    Callback callback(stereo16, 480);
    for (std::size_t i = 0; i < 480; ++i) {
        // Channel 0 carries the frame index and channel 1 carries a constant −7, which must not
        // reach the mono output.
        const std::int16_t frame[2] = { static_cast<std::int16_t>(i), -7 };
        std::memcpy(callback.blocks[0].data() + i * 4, frame, 4);
    }
    scratch.copy(callback.list, stereo16, 480, 999.99, 1'000.0, run.pool);
    const auto packet = run.pool.take();
    ASSERT_TRUE(packet);
    const PcmFormat& mono = packet->buffer.format();
    // The mono format keeps the sample flags but halves the frame and packet size to 2 bytes.
    EXPECT_EQ(mono.channelsPerFrame, 1u);
    EXPECT_EQ(mono.bytesPerFrame, 2u);
    EXPECT_EQ(mono.bytesPerPacket, 2u);
    EXPECT_EQ(mono.formatFlags, stereo16.formatFlags);
    // 480 frames × 2 bytes gives 960 bytes. The last sample, at byte offset 958, must read 479,
    // which proves channel 0 was copied rather than channel 1.
    EXPECT_EQ(packet->buffer.bufferList().buffers[0].bytes, 960u);
    std::int16_t last = 0;
    std::memcpy(
        &last, static_cast<std::byte*>(packet->buffer.bufferList().buffers[0].data) + 958, 2);
    EXPECT_EQ(last, 479);
}

TEST(AudioFirstChannelScratch, PassesPlanarAndMonoAudioOnAndCountsBadInputAsACallback)
{
    CaptureRun run;
    AudioFirstChannelScratch scratch;
    const PcmFormat planar = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, false);
    Callback callback(planar, 64);
    callback.fill(0.5f, 0);
    // Planar stereo passes through as channel 0's buffer alone, even though no measured start time
    // is given.
    scratch.copy(callback.list, planar, 64, std::nullopt, 1'000.0, run.pool);
    auto packet = run.pool.take();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->buffer.format().channelsPerFrame, 1u);
    EXPECT_EQ(packet->buffer.floatChannel(0)[63], 0.5f);

    // Three interleaved channels in 8 bytes per frame cannot be split.
    PcmFormat odd = makePcmFormat(PcmCommonFormat::int16, 48'000, 3, true);
    // 3 channels × 2 bytes gives 6 bytes, which does not match 8 bytes per frame, so frames cannot
    // be split into channels and the input counts as malformed.
    odd.bytesPerFrame = 8;
    Callback oddCallback(odd, 16);
    scratch.copy(oddCallback.list, odd, 16, std::nullopt, 1'000.0, run.pool);
    // Planar stereo with only one buffer listed is the second malformed input.
    BufferList one = callback.list;
    one.count = 1;
    scratch.copy(one, planar, 64, std::nullopt, 1'000.0, run.pool);
    // Each bad input still counts as a callback, giving 3 callbacks and 2 malformed, and the pool
    // records the same 2 malformed losses.
    EXPECT_EQ(run.meter().malformed.load(), 2);
    EXPECT_EQ(run.meter().callbacks.load(), 3);
    EXPECT_EQ(run.pool.takeLosses().malformed, 2);

    // 65,537 frames of 16-bit stereo fit the scratch (131,074 bytes) but not the pool.
    const PcmFormat stereo16 = makePcmFormat(PcmCommonFormat::int16, 48'000, 2, true);
    Callback huge(stereo16, 65'537);
    // Oversized input adds one malformed count and one callback, and no packet results from it.
    scratch.copy(huge.list, stereo16, 65'537, std::nullopt, 1'000.0, run.pool);
    EXPECT_EQ(run.meter().malformed.load(), 3);
    EXPECT_EQ(run.meter().callbacks.load(), 4);

    // With intake closed nothing is counted.
    run.authority->closeIntake(1'000.0);
    scratch.copy(oddCallback.list, odd, 16, std::nullopt, 1'000.0, run.pool);
    EXPECT_EQ(run.meter().callbacks.load(), 4);
}

TEST(AudioSampleBufferScratch, RefusesUnreadableBuffersWithoutDrawingANumber)
{
    CaptureRun run;
    AudioSampleBufferScratch scratch(run.clock);
    Callback callback(floatStereo(), 256);
    SampleBufferView view;
    view.format = callback.format;
    view.buffers = { callback.list.buffers.data(), 1 };
    view.sampleCount = 256;
    view.presentationTime = PresentationTime::nanoseconds(999'990'000'000);

    // A view whose data is not ready, or whose format is missing, is dropped without counting as
    // malformed.
    SampleBufferView notReady = view;
    notReady.dataReady = false;
    SampleBufferView noFormat = view;
    noFormat.format.reset();
    scratch.copy(notReady, run.pool);
    scratch.copy(noFormat, run.pool);
    EXPECT_EQ(run.meter().malformed.load(), 0);

    SampleBufferView noList = view;
    noList.listAvailable = false;
    SampleBufferView empty = view;
    empty.sampleCount = 0;
    SampleBufferView tooMany = view;
    std::vector<AudioBuffer> many(33, callback.list.buffers[0]);
    tooMany.buffers = many;
    // A missing buffer list, zero samples, or 33 buffers each count as malformed, yet none of them
    // counts as a callback here.
    for (const auto& bad : { noList, empty, tooMany })
        scratch.copy(bad, run.pool);
    EXPECT_EQ(run.meter().malformed.load(), 3);
    EXPECT_EQ(run.meter().callbacks.load(), 0);

    // The valid view gives the first packet, sequence 1. Its start of 999,990,000,000 ns becomes
    // 999.99 s, taken from the presentation time rather than estimated.
    scratch.copy(view, run.pool);
    const auto packet = run.pool.take();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence, 1);
    EXPECT_DOUBLE_EQ(packet->start, 999.99);
    EXPECT_FALSE(packet->estimatedClock);

    // Without a usable presentation time, the start is the clock's now minus the packet length,
    // 256 / 48,000 s, and the packet is marked estimatedClock.
    SampleBufferView unstamped = view;
    unstamped.presentationTime = PresentationTime::invalid();
    scratch.copy(unstamped, run.pool);
    const auto estimated = run.pool.take();
    ASSERT_TRUE(estimated);
    EXPECT_TRUE(estimated->estimatedClock);
    EXPECT_DOUBLE_EQ(estimated->start, run.clock.now() - 256.0 / 48'000);
}

namespace {

// Builds a full buffer by calling sample for every frame and channel. The format must be one that
// PcmBuffer::make and commonFormat accept, because both results are dereferenced without a check.
PcmBuffer filledBuffer(const PcmFormat& format, std::uint32_t frames,
    const std::function<double(std::uint32_t frame, std::uint32_t channel)>& sample)
{
    auto buffer = PcmBuffer::make(format, frames);
    buffer->setFrameLength(frames);
    const auto common = commonFormat(format);
    BufferList& list = buffer->bufferList();
    const std::uint32_t channels = format.channelsPerFrame;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double value = sample(i, c);
            const bool planar = format.isNonInterleaved();
            auto* base = static_cast<std::byte*>(list.buffers[planar ? c : 0].data);
            // Planar audio writes channel c into buffer c at frame i. Interleaved audio writes
            // into buffer 0 at i × channels + c, so frame 2 of stereo channel 1 goes to sample
            // index 5.
            const std::size_t index = planar ? i : static_cast<std::size_t>(i) * channels + c;
            // The sample width follows the common format: 2 bytes for int16, 8 for float64, and 4
            // for float32 otherwise.
            if (*common == PcmCommonFormat::int16) {
                const auto v = static_cast<std::int16_t>(value);
                std::memcpy(base + index * 2, &v, 2);
            } else if (*common == PcmCommonFormat::float64) {
                std::memcpy(base + index * 8, &value, 8);
            } else {
                const auto v = static_cast<float>(value);
                std::memcpy(base + index * 4, &v, 4);
            }
        }
    return std::move(*buffer);
}

} // namespace

TEST(AudioPCMConverter, MixesToMonoAndMeasuresTheLevel)
{
    const PcmFormat target = makePcmFormat(PcmCommonFormat::float32, 16'000, 1, false);
    {
        AudioPCMConverter converter;
        const auto mono = filledBuffer(
            target, 160, [](std::uint32_t i, std::uint32_t) { return i % 2 == 0 ? 0.5 : -0.5; });
        // The input already has the target format, so no converter is created. Samples pass
        // through unchanged and alternating ±0.5 gives a level of 0.5.
        const auto result = converter.convert(mono, target);
        EXPECT_FALSE(converter.hasConverter());
        EXPECT_EQ(result.buffer.frameLength(), 160u);
        EXPECT_EQ(result.buffer.floatChannel(0)[1], -0.5f);
        EXPECT_DOUBLE_EQ(result.level, 0.5);
    }
    {
        AudioPCMConverter converter;
        // A full-scale int16 square converts to a level just below 1.0, while float samples of 3.0
        // are capped at exactly 1.0.
        const auto square = filledBuffer(makePcmFormat(PcmCommonFormat::int16, 16'000, 1, true),
            160, [](std::uint32_t i, std::uint32_t) { return i % 2 == 0 ? 32'767 : -32'768; });
        const double level = converter.convert(square, target).level;
        EXPECT_LT(level, 1.0);
        EXPECT_GT(level, 0.9999);
        const auto loud
            = filledBuffer(target, 16, [](std::uint32_t, std::uint32_t) { return 3.0; });
        EXPECT_EQ(converter.convert(loud, target).level, 1.0);
    }
    {
        AudioPCMConverter converter;
        // Channels of +0.5 and −0.5 cancel when mixed to mono, giving level 0.
        const auto cancelling
            = filledBuffer(makePcmFormat(PcmCommonFormat::float64, 16'000, 2, true), 64,
                [](std::uint32_t, std::uint32_t c) { return c == 0 ? 0.5 : -0.5; });
        const auto result = converter.convert(cancelling, target);
        EXPECT_EQ(result.level, 0.0);
        // A single NaN sample gives level 0 rather than a level that is not finite.
        const auto nonFinite = filledBuffer(
            target, 8, [](std::uint32_t i, std::uint32_t) { return i == 0 ? std::nan("") : 0.0; });
        EXPECT_EQ(converter.convert(nonFinite, target).level, 0.0);
    }
}

TEST(AudioPCMConverter, ResamplesWithStateCarriedBetweenPackets)
{
    const PcmFormat target = makePcmFormat(PcmCommonFormat::float32, 16'000, 1, false);
    const PcmFormat source = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, true);
    AudioPCMConverter converter;
    std::uint64_t produced = 0;
    double energy = 0;
    for (int packet = 0; packet < 20; ++packet) {
        // The phase continues from packet × 480, so the resampler, carrying state across calls,
        // sees one unbroken 440 Hz sine.
        const auto tone = filledBuffer(source, 480, [packet](std::uint32_t i, std::uint32_t) {
            const double t = (packet * 480.0 + i) / 48'000;
            return 0.5 * std::sin(2 * std::numbers::pi * 440 * t);
        });
        const auto result = converter.convert(tone, target);
        // 480 frames at 48 kHz is 160 frames at 16 kHz, yet the output buffer is expected to hold
        // 192 frames.
        EXPECT_EQ(result.buffer.frameCapacity(), 192u);
        EXPECT_TRUE(converter.hasConverter());
        produced += result.buffer.frameLength();
        // Energy is summed only from packet 10 on, after the resampler's start-up delay has
        // passed.
        if (packet >= 10)
            for (const float v : result.buffer.floatChannel(0))
                energy += static_cast<double>(v) * v;
    }
    // 20 × 160 frames less the resampler's delay, which it keeps for the next packet.
    EXPECT_GT(produced, 3'000u);
    EXPECT_LE(produced, 3'200u);
    // A 0.5 sine keeps its power (0.125 per frame) through the resampler.
    EXPECT_NEAR(energy / (10 * 160), 0.125, 0.01);

    const auto int16Target = makePcmFormat(PcmCommonFormat::int16, 16'000, 1, true);
    const auto tone = filledBuffer(source, 480, [](std::uint32_t, std::uint32_t) { return 0.0; });
    // The same converter serves a new target, and the result carries exactly the int16 format that
    // was asked for.
    EXPECT_EQ(converter.convert(tone, int16Target).buffer.format(), int16Target);

    // No converter exists for 24-bit float, so the call throws AudioCaptureError with the message
    // shown.
    PcmFormat impossible = target;
    impossible.bitsPerChannel = 24;
    try {
        (void)converter.convert(tone, impossible);
        ADD_FAILURE() << "no error";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "Could not create the local speech audio converter.");
    }
}

TEST(AudioPCMConverter, SilenceHasExactlyTheFramesAskedFor)
{
    const PcmFormat target = makePcmFormat(PcmCommonFormat::int16, 16'000, 2, false);
    // A request for zero frames yields no buffer.
    EXPECT_FALSE(AudioPCMConverter::silence(0, target));
    const auto silence = AudioPCMConverter::silence(1'600, target);
    ASSERT_TRUE(silence);
    EXPECT_EQ(silence->frameLength(), 1'600u);
    for (std::uint32_t b = 0; b < silence->bufferCount(); ++b) {
        const AudioBuffer& buffer = silence->bufferList().buffers[b];
        // Planar int16 stereo holds 1,600 frames × 2 bytes, which gives 3,200 bytes per channel
        // buffer, and every byte is zero.
        EXPECT_EQ(buffer.bytes, 3'200u);
        const auto* bytes = static_cast<const std::byte*>(buffer.data);
        for (std::uint32_t i = 0; i < buffer.bytes; ++i)
            ASSERT_EQ(bytes[i], std::byte { 0 });
    }
    PcmFormat unsigned8 = target;
    unsigned8.formatFlags = pcmFlagIsPacked;
    // A format with only the packed flag has no common format, so no silence is produced for it.
    EXPECT_FALSE(AudioPCMConverter::silence(10, unsigned8));
}
