/*
 * Checks AudioPacketPool, which copies each audio callback into one of a fixed number of slots for
 * a consumer to take. The checks cover numbering, limits on format and buffer layout, drops when
 * the pool is full or contended, timing from the source start or an estimate, and clipping at the
 * intake cutoff. They also cover failures raised on take for the slot that caused them. Each test
 * builds a CaptureRun, whose pool reports as the meeting channel, and feeds copy() from a
 * Callback's buffer list. It then reads take(), pending(), takeLosses() and the run's meter.
 * Closing intake, discard() and revoking the run's authority each change what copy and take still
 * accept.
 */
#include "core/capture/audio_packet_pool.h"
#include "core/capture/capture_types.h"
#include "tests/core/capture/capture_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace norvail;
using namespace norvail::test;

namespace {

// Returns the message of the error take() throws, or "no error" if take returns normally, with or
// without a packet.
std::string takeFailure(AudioPacketPool& pool)
{
    try {
        (void)pool.take();
    } catch (const AudioCaptureError& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(AudioPacketPool, NumbersEveryCallbackFromOneSoPacketsSkipExactlyTheRefusedOnes)
{
    CaptureRun run;
    Callback good(floatStereo(), 480);
    run.pool.copy(good.list, good.format, 480, 999.9, 1'000.0);
    run.pool.copy(good.list, good.format, 0, 999.91, 1'000.0); // malformed: no frames
    run.pool.copy(good.list, good.format, 480, 999.92, 1'000.0);

    auto first = run.pool.take();
    auto second = run.pool.take();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->sequence, 1);
    // The malformed callback still took number 2, so the packets show 1 and 3 and the gap marks
    // exactly the refused one.
    EXPECT_EQ(second->sequence, 3);
    EXPECT_FALSE(run.pool.take());
    EXPECT_EQ(run.meter().callbacks.load(), 3);
    EXPECT_EQ(run.meter().malformed.load(), 1);
    // Only the two good callbacks add frames: 2 × 480 = 960; the malformed one counts as a
    // callback alone.
    EXPECT_EQ(run.meter().frames.load(), 960);

    // Once intake closes nothing is numbered or counted.
    run.authority->closeIntake(2'000.0);
    run.pool.copy(good.list, good.format, 480, 999.93, 1'000.0);
    EXPECT_EQ(run.meter().callbacks.load(), 3);
    EXPECT_EQ(run.pool.pending(), 0u);
}

TEST(AudioPacketPool, RejectsFormatsAndLayoutsOutsideItsLimits)
{
    struct Case {
        const char* name;
        std::function<void(PcmFormat&, std::uint32_t&)> change;
        bool malformed;
    };
    // The table probes each limit from both sides: 8,000 to 384,000 Hz, 1 to 32 channels and 1 to
    // 32,768 frames.
    const std::vector<Case> cases = {
        { "7,999 Hz", [](PcmFormat& f, std::uint32_t&) { f.sampleRate = 7'999; }, true },
        { "8,000 Hz", [](PcmFormat& f, std::uint32_t&) { f.sampleRate = 8'000; }, false },
        { "384,000 Hz", [](PcmFormat& f, std::uint32_t&) { f.sampleRate = 384'000; }, false },
        { "384,001 Hz", [](PcmFormat& f, std::uint32_t&) { f.sampleRate = 384'001; }, true },
        { "NaN Hz", [](PcmFormat& f, std::uint32_t&) { f.sampleRate = std::nan(""); }, true },
        { "0 channels", [](PcmFormat& f, std::uint32_t&) { f.channelsPerFrame = 0; }, true },
        { "33 channels", [](PcmFormat& f, std::uint32_t&) { f.channelsPerFrame = 33; }, true },
        { "32 channels", [](PcmFormat& f, std::uint32_t&) { f.channelsPerFrame = 32; }, false },
        { "0 bytes per frame", [](PcmFormat& f, std::uint32_t&) { f.bytesPerFrame = 0; }, true },
        { "not PCM", [](PcmFormat& f, std::uint32_t&) { f.formatID = 0x61616320; }, true },
        { "0 frames", [](PcmFormat&, std::uint32_t& n) { n = 0; }, true },
        { "32,768 frames", [](PcmFormat&, std::uint32_t& n) { n = 32'768; }, false },
        { "32,769 frames", [](PcmFormat&, std::uint32_t& n) { n = 32'769; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRun run;
        PcmFormat format = floatMono();
        std::uint32_t frames = 16;
        c.change(format, frames);
        Callback callback(floatMono(), 16); // one 64-byte buffer
        // Only copy's checks are exercised here; take is never called, so a frame count larger
        // than the 64-byte buffer still counts as pending.
        run.pool.copy(callback.list, format, frames, std::nullopt, 1'000.0);
        EXPECT_EQ(run.meter().malformed.load(), c.malformed ? 1 : 0);
        EXPECT_EQ(run.pool.pending(), c.malformed ? 0u : 1u);
        EXPECT_EQ(run.meter().callbacks.load(), 1);
    }

    // Each layout that does not match its format counts once as malformed, both in the meter and
    // in the losses take returns, and leaves nothing pending.
    const auto layoutCase
        = [](const char* name, const PcmFormat& format, std::function<void(BufferList&)> change) {
              SCOPED_TRACE(name);
              CaptureRun run;
              Callback callback(format, 16);
              BufferList list = callback.list;
              change(list);
              run.pool.copy(list, format, 16, std::nullopt, 1'000.0);
              EXPECT_EQ(run.meter().malformed.load(), 1);
              EXPECT_EQ(run.pool.takeLosses().malformed, 1);
              EXPECT_EQ(run.pool.pending(), 0u);
          };
    const PcmFormat planar = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, false);
    // A planar format needs one buffer per channel, so a single buffer is refused.
    layoutCase("non-interleaved stereo in one buffer", planar, [](BufferList& l) { l.count = 1; });
    // An interleaved format needs exactly one buffer, so two are refused.
    layoutCase("interleaved in two buffers", floatStereo(),
        [](BufferList& l) { l.count = 2, l.buffers[1] = l.buffers[0]; });
    layoutCase(
        "buffer without data", floatStereo(), [](BufferList& l) { l.buffers[0].data = nullptr; });
    layoutCase("empty buffer", floatStereo(), [](BufferList& l) { l.buffers[0].bytes = 0; });
    // Static so the captureless lambda below can use it; the two planes add up to 131,072 +
    // 131,073 = 262,145 bytes, one more than 262,144.
    static std::vector<std::byte> big(262'145);
    layoutCase("262,145 bytes", planar, [](BufferList& l) {
        l.buffers[0] = { 1, 131'072, big.data() };
        l.buffers[1] = { 1, 131'073, big.data() };
    });
}

TEST(AudioPacketPool, DropsTheThirtyThirdCallbackUntilTheConsumerTakesOne)
{
    CaptureRun run;
    Callback callback(floatMono(), 64);
    for (int i = 0; i < 33; ++i)
        run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    // The pool holds 32 packets; the 33rd copy is dropped and counted as full.
    EXPECT_EQ(run.pool.pending(), 32u);
    EXPECT_EQ(run.meter().droppedFull.load(), 1);
    ASSERT_TRUE(run.pool.take());
    // Taking one packet frees a slot, so the next copy fits without a new drop.
    run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    EXPECT_EQ(run.pool.pending(), 32u);
    EXPECT_EQ(run.meter().droppedFull.load(), 1);
}

TEST(AudioPacketPool, AContendedProducerDropsAndCountsInsteadOfWaiting)
{
    CaptureRun run;
    Callback callback(floatMono(), 64);
    {
        // While producers are held, a copy is dropped and counted as contended instead of waiting
        // for the hold to end.
        const auto held = run.pool.holdProducers();
        run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    }
    EXPECT_EQ(run.meter().droppedContended.load(), 1);
    EXPECT_EQ(run.pool.pending(), 0u);
    // A contended drop appears in the first Losses field, the same field that counts full-pool
    // drops in the later test.
    EXPECT_EQ(run.pool.takeLosses(), (AudioPacketPool::Losses { 1, 0 }));
    run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    EXPECT_EQ(run.pool.pending(), 1u);
}

TEST(AudioPacketPool, UsesTheSourceStartOnlyWithinTenSecondsOfReceipt)
{
    struct Case {
        std::optional<double> start;
        double expected;
        bool estimated;
    };
    // Receipt is at 1,000; a source start is used only when it is finite and strictly less than 10
    // seconds away. Otherwise the start is estimated as receipt minus duration, 1,000 − 480 /
    // 48,000 = 999.99.
    const Case cases[] = {
        { 995.0, 995.0, false },
        { 990.001, 990.001, false },
        { 990.0, 1'000.0 - 480.0 / 48'000, true },
        { 1'010.0, 1'000.0 - 480.0 / 48'000, true },
        { std::nullopt, 1'000.0 - 480.0 / 48'000, true },
        { std::numeric_limits<double>::infinity(), 1'000.0 - 480.0 / 48'000, true },
    };
    for (const Case& c : cases) {
        CaptureRun run;
        Callback callback(floatMono(), 480);
        run.pool.copy(callback.list, callback.format, 480, c.start, 1'000.0);
        const auto packet = run.pool.take();
        ASSERT_TRUE(packet);
        EXPECT_DOUBLE_EQ(packet->start, c.expected);
        EXPECT_EQ(packet->estimatedClock, c.estimated);
        // The end is always start plus 480 / 48,000 = 0.01 seconds.
        EXPECT_DOUBLE_EQ(packet->end, c.expected + 0.01);
    }
}

TEST(AudioPacketPool, ClipsPacketsAtTheCutoffAndConsumesThoseThatStartAfterIt)
{
    CaptureRun run;
    // 24,000 frames at 48 kHz last 0.5 seconds.
    Callback callback(floatMono(), 24'000);
    run.clock.set(100.6);
    run.pool.copy(callback.list, callback.format, 24'000, 100.0, 100.6);
    run.pool.copy(callback.list, callback.format, 24'000, 100.25, 100.6);
    run.pool.copy(callback.list, callback.format, 24'000, 100.3, 100.6);
    run.authority->closeIntake(100.25);

    const auto clipped = run.pool.take();
    ASSERT_TRUE(clipped);
    // The first packet runs 100.0 to 100.5 and is cut at 100.25, which keeps 0.25 × 48,000 =
    // 12,000 frames, or 48,000 bytes of mono float.
    EXPECT_EQ(clipped->buffer.frameLength(), 12'000u);
    EXPECT_DOUBLE_EQ(clipped->end, 100.25);
    EXPECT_EQ(clipped->buffer.bufferList().buffers[0].bytes, 48'000u);
    EXPECT_FALSE(run.pool.take()); // starts at the cutoff
    EXPECT_FALSE(run.pool.take()); // starts after it
    EXPECT_EQ(run.pool.pending(), 0u);
}

TEST(AudioPacketPool, HandsOutTheSamplesAsCopiedInEitherLayout)
{
    CaptureRun run;
    const PcmFormat planar = makePcmFormat(PcmCommonFormat::float32, 48'000, 2, false);
    Callback callback(planar, 32);
    // Each plane is filled with its own value so a swapped or mixed channel would show.
    callback.fill(0.25f, 0);
    callback.fill(-0.5f, 1);
    run.pool.copy(callback.list, planar, 32, 999.0, 1'000.0);
    callback.fill(0.0f, 0); // the pool kept its own copy
    const auto packet = run.pool.take();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->buffer.bufferCount(), 2u);
    EXPECT_EQ(packet->buffer.floatChannel(0)[31], 0.25f);
    EXPECT_EQ(packet->buffer.floatChannel(1)[0], -0.5f);

    // The snapshot keeps the layout of the first buffer this channel received.
    const auto snapshot = run.authority->diagnosticsSnapshot(1'001.0);
    EXPECT_EQ(snapshot.meeting.firstBufferInterleaved, false);
    EXPECT_EQ(snapshot.meeting.firstBufferFormatFlags, 0x29u);
    EXPECT_EQ(snapshot.meeting.firstBufferPlanes, 2);
}

TEST(AudioPacketPool, ThrowsItsThreeMessagesAfterConsumingTheOffendingSlot)
{
    CaptureRun run;
    Callback callback(floatMono(), 64);
    PcmFormat bigEndian = floatMono();
    // Setting the big-endian flag gives a format the pool reports as unsupported.
    bigEndian.formatFlags |= pcmFlagIsBigEndian;
    run.pool.copy(callback.list, bigEndian, 64, std::nullopt, 1'000.0);
    BufferList shortList = callback.list;
    // 64 mono float frames need 256 bytes, so 100 bytes is short.
    shortList.buffers[0].bytes = 100; // fewer bytes than 64 frames hold
    run.pool.copy(shortList, callback.format, 64, std::nullopt, 1'000.0);
    run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);

    // Failures surface on take, in copy order, each consuming its slot, so the third take gets the
    // good packet numbered 3.
    EXPECT_EQ(takeFailure(run.pool), "meeting: unsupported native PCM format.");
    EXPECT_EQ(takeFailure(run.pool), "meeting: truncated native audio buffer.");
    const auto packet = run.pool.take();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->sequence, 3);

    CaptureRun microphone;
    // The same bad format through a microphone-channel pool names that channel and counts into the
    // microphone's diagnostics.
    AudioPacketPool pool(Channel::microphone, microphone.authority);
    pool.copy(callback.list, bigEndian, 64, std::nullopt, 1'000.0);
    EXPECT_EQ(takeFailure(pool), "microphone: unsupported native PCM format.");
    EXPECT_EQ(microphone.authority->diagnostics().microphone.callbacks.load(), 1);
}

TEST(AudioPacketPool, LossesResetOnTakeWhileTheMeterKeepsTotals)
{
    CaptureRun run;
    Callback callback(floatMono(), 64);
    // 34 copies into 32 slots give two full drops, and the zero-frame copy adds one malformed.
    for (int i = 0; i < 34; ++i)
        run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    run.pool.copy(callback.list, callback.format, 0, std::nullopt, 1'000.0);
    EXPECT_EQ(run.pool.takeLosses(), (AudioPacketPool::Losses { 2, 1 }));
    // takeLosses reports losses since the previous call, so a second call right after returns zero
    // while the meter keeps totals.
    EXPECT_EQ(run.pool.takeLosses(), (AudioPacketPool::Losses { 0, 0 }));
    EXPECT_EQ(run.meter().droppedFull.load(), 2);
    EXPECT_EQ(run.meter().malformed.load(), 1);
}

TEST(AudioPacketPool, ClosedOutputConsumesWithoutPacketsAndDiscardZeroesEverySlot)
{
    CaptureRun run;
    Callback callback(floatMono(), 64);
    callback.fill(0.75f);
    for (int i = 0; i < 40; ++i)
        run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    // discard empties every slot and zeroes every byte of each, not only those that held audio.
    run.pool.discard();
    EXPECT_EQ(run.pool.pending(), 0u);
    EXPECT_FALSE(run.pool.take());
    for (std::size_t i = 0; i < AudioPacketPool::capacity; ++i)
        for (const std::byte b : run.pool.slotBytes(i))
            ASSERT_EQ(b, std::byte { 0 });

    run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    run.pool.copy(callback.list, callback.format, 64, std::nullopt, 1'000.0);
    // After revoke, take hands out no packet but still consumes one slot per call, so pending goes
    // 2, 1, 0.
    run.authority->revoke();
    EXPECT_FALSE(run.pool.take());
    EXPECT_EQ(run.pool.pending(), 1u);
    EXPECT_FALSE(run.pool.take());
    EXPECT_EQ(run.pool.pending(), 0u);
}
