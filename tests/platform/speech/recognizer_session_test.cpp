/*
 * Drives RecognizerSession with a scripted recognizer in place of a real decoder, so that
 * utterance ranges, queue limits and failures are predictable. makeSession builds and prepares a
 * session whose factory makes a ScriptedRecognizer and lets each test adjust it. samples makes
 * mono float buffers at 16 kHz of a given length. Each test starts the session with a
 * SessionResults sink, yields buffers, finalizes, and then checks what the sink received.
 */
#include "platform/speech/recognizer_session.h"
#include "session_results.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace norvail {
namespace {

// Finalises every 100 fed samples as "u<n>"; can be held inside `feed` to fill the queue, and
// can fail on demand.
struct ScriptedRecognizer final : Recognizer {
    // When set, feed spins while the pointed-to flag is true, which keeps the decoder thread busy
    // so the session's queue fills.
    std::atomic<bool>* hold = nullptr;
    // When set, feed records through it whether it is about to be held, which tells the test that
    // the first entry has been taken.
    std::atomic<bool>* holding = nullptr;
    bool failOnFeed = false;
    // Total samples fed so far; the ranges this recognizer reports count only these samples, from
    // 0.
    std::int64_t fed = 0;
    std::int64_t utteranceStart = 0;
    int utterances = 0;

    int sampleRate() const override { return 16'000; }
    // Feed never reports a result itself; results come only from endUtterance.
    void feed(std::span<const std::int16_t> samples, std::vector<RecognizerResult>&) override
    {
        if (holding != nullptr) {
            *holding = hold != nullptr && hold->load();
        }
        while (hold != nullptr && hold->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (failOnFeed) {
            throw std::runtime_error("decoder broke");
        }
        fed += static_cast<std::int64_t>(samples.size());
    }
    void endUtterance(std::vector<RecognizerResult>& results) override
    {
        // No samples since the last boundary means no result, so two boundaries in a row give a
        // single line; 320 samples after a boundary at 0 give u1 over 0–320.
        if (fed > utteranceStart) {
            results.push_back({ "u" + std::to_string(++utterances), true, utteranceStart, fed });
        }
        utteranceStart = fed;
    }
};

std::unique_ptr<RecognizerSession> makeSession(std::function<void(ScriptedRecognizer&)> setUp)
{
    // The factory copies setUp and runs it on each recognizer it makes; the session calls it
    // during preparation, as the last test shows.
    auto session = std::make_unique<RecognizerSession>(16'000, [setUp] {
        auto recognizer = std::make_unique<ScriptedRecognizer>();
        setUp(*recognizer);
        return recognizer;
    });
    session->prepareToAnalyze(*session->bestAvailableAudioFormat());
    return session;
}

PcmBuffer samples(std::uint32_t frames)
{
    // Mono float32 at the session's 16 kHz, with the frame length set to the full capacity so that
    // every frame counts as input.
    PcmBuffer buffer
        = *PcmBuffer::make(makePcmFormat(PcmCommonFormat::float32, 16'000, 1, false), frames);
    buffer.setFrameLength(frames);
    return buffer;
}

TEST(RecognizerSession, AJumpOnTheInputEndsTheUtteranceAndRangesFollowTheInput)
{
    const auto session = makeSession([](ScriptedRecognizer&) {});
    test::SessionResults results;
    session->start(results.sink());
    // Two contiguous buffers from tick 1 000 cover 1 000–1 320. The third, stamped 54 960 at 48
    // kHz, rescales to 18 320, which is 17 000 samples after the previous end, so the first
    // utterance ends there.
    ASSERT_EQ(session->yield(samples(160), Ticks::make(1'000, 16'000)), Enqueue::enqueued);
    ASSERT_EQ(session->yield(samples(160), Ticks::make(1'160, 16'000)), Enqueue::enqueued);
    // 1 s skipped; at another scale (48 kHz ticks), which the session rescales.
    ASSERT_EQ(session->yield(samples(320), Ticks::make(3 * 18'320, 48'000)), Enqueue::enqueued);
    EXPECT_EQ(results.finalize(*session), std::nullopt);
    const std::vector<SpeechResult> finals = results.finals();
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].text, "u1");
    // The recognizer counts only fed samples (u2 runs 320–640 for it), while the session places
    // each result on the input timeline of its own stretch.
    EXPECT_EQ(finals[0].start, Ticks::make(1'000, 16'000));
    EXPECT_EQ(finals[0].duration, Ticks::make(320, 16'000));
    EXPECT_EQ(finals[1].text, "u2");
    EXPECT_EQ(finals[1].start, Ticks::make(18'320, 16'000));
    EXPECT_EQ(finals[1].duration, Ticks::make(320, 16'000));
    EXPECT_TRUE(results.ended);
    EXPECT_EQ(results.endError, std::nullopt);
}

TEST(RecognizerSession, AFullQueueDropsAndFinishedInputTerminates)
{
    // The recognizer starts held, so the first buffer it takes stays inside feed.
    std::atomic<bool> hold { true };
    std::atomic<bool> holding { false };
    const auto session = makeSession([&hold, &holding](ScriptedRecognizer& r) {
        r.hold = &hold;
        r.holding = &holding;
    });
    // Before start, the session refuses input as terminated.
    EXPECT_EQ(
        session->yield(samples(16), Ticks::make(0, 16'000)), Enqueue::terminated); // not started
    test::SessionResults results;
    session->start(results.sink());
    ASSERT_EQ(session->yield(samples(16), Ticks::make(0, 16'000)), Enqueue::enqueued);
    // Once the decoder holds the first entry, nothing leaves the queue: 64 more fill it.
    const bool held = test::waitUntil([&holding] { return holding.load(); });
    if (!held)
        hold = false; // so that the session can end
    ASSERT_TRUE(held) << "the decoder never took the first entry";
    std::int64_t at = 16;
    int enqueued = 1;
    Enqueue answer = Enqueue::enqueued;
    // The 70-buffer bound stops the loop even if the queue never fills.
    for (int index = 0; index < 70 && answer != Enqueue::dropped; ++index, at += 16) {
        answer = session->yield(samples(16), Ticks::make(at, 16'000));
        enqueued += answer == Enqueue::enqueued ? 1 : 0;
    }
    EXPECT_EQ(answer, Enqueue::dropped);
    // 65 counts the held first buffer plus the 64 that filled the queue; the dropped buffer is not
    // counted.
    EXPECT_EQ(enqueued, 65);
    EXPECT_EQ(session->yield(samples(16), Ticks::make(at, 16'000)), Enqueue::dropped);
    // After finishInput, refusals turn from dropped into terminated, even while the queue is still
    // full.
    session->finishInput();
    EXPECT_EQ(session->yield(samples(16), Ticks::make(at, 16'000)), Enqueue::terminated);
    // The hold is lifted only now, so the queued entries drain during finalize.
    hold = false;
    EXPECT_EQ(results.finalize(*session), std::nullopt);
    ASSERT_EQ(results.finals().size(), 1u);
    // The accepted buffers sit at contiguous ticks from 0, so they form one utterance of 65 × 16 =
    // 1 040 samples.
    EXPECT_EQ(results.finals()[0].duration, Ticks::make(16 * enqueued, 16'000));
}

TEST(RecognizerSession, ADecoderFailureEndsResultsWithItsMessage)
{
    // Every feed throws; the message comes back both as the finalize answer and as the sink's end
    // error, and input is then refused as terminated.
    const auto session = makeSession([](ScriptedRecognizer& r) { r.failOnFeed = true; });
    test::SessionResults results;
    session->start(results.sink());
    ASSERT_EQ(session->yield(samples(16), Ticks::make(0, 16'000)), Enqueue::enqueued);
    EXPECT_EQ(results.finalize(*session), "decoder broke");
    EXPECT_TRUE(results.ended);
    EXPECT_EQ(results.endError, "decoder broke");
    EXPECT_EQ(session->yield(samples(16), Ticks::make(16, 16'000)), Enqueue::terminated);
}

TEST(RecognizerSession, PreparationRefusesOtherFormatsAndModelsThatFail)
{
    // The factory always throws, so a format that passes reaches the model loading and fails
    // there.
    RecognizerSession session(
        16'000, []() -> std::unique_ptr<Recognizer> { throw std::runtime_error("no model here"); });
    // A 48 kHz format does not match the session's 16 kHz rate and is refused as
    // AudioCaptureError.
    EXPECT_THROW(
        session.prepareToAnalyze(makePcmFormat(PcmCommonFormat::float32, 48'000, 1, false)),
        AudioCaptureError);
    try {
        // With the right format, the factory's exception is rethrown as AudioCaptureError, and its
        // message embeds the original text.
        session.prepareToAnalyze(*session.bestAvailableAudioFormat());
        ADD_FAILURE() << "preparation succeeded";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "Local speech could not load its model: no model here.");
    }
}

} // namespace
} // namespace norvail
