/*
 * Tests for AudioSpeechChannel on the microphone channel, whose host origin is 1000 s and whose
 * fake session runs at 16 kHz. SetUp prepares en-US and accepts one second of audio. The final
 * helper emits a final result in analyzer ticks and runs the strand so that published events land.
 * The tests cover cutting long finals into chunks, dropping duplicates, clipping to the intake
 * cutoff, throttling partials, dropping input when the session is full, the 12-second finish
 * timeout, a normal finish, an unexpected end of results, and host-time gaps.
 */
#include "core/capture/audio_speech_channel.h"
#include "speech_run.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using test::packet;

class SpeechChannel : public ::testing::Test {
protected:
    test::SpeechRun run;
    double origin = 1'000.0;
    std::shared_ptr<AudioSpeechChannel> channel
        = std::make_shared<AudioSpeechChannel>(Channel::microphone, run.authority, run.mailbox,
            run.signals, origin, run.engine, run.strand);

    test::FakeSpeechSession& session() { return *run.engine.sessions.back(); }

    void SetUp() override
    {
        channel->prepare("en-US", true);
        // One second of audio accepted, so finals have an interval to be clipped to.
        channel->offer(packet(1'000.0, 16'000, 1), 0);
        session().drain();
    }

    // A final result of `text` over analyzer seconds [start, start + duration).
    void final(std::string text, double start = 0.2, double duration = 0.5)
    {
        // Seconds become ticks at 16 kHz: start 0.2 gives 3,200 and duration 0.5 gives 8,000.
        // Added to the origin, that maps to host 1000.2 to 1000.7.
        session().emit({ std::move(text), true, Ticks::make(std::llround(start * 16'000), 16'000),
            Ticks::make(std::llround(duration * 16'000), 16'000) });
        run.strand.runAll();
    }
};

TEST_F(SpeechChannel, LongFinalsAreCutInto4000CharacterChunksThenTheLineIsCleared)
{
    // 9,000 characters split into 4,000 + 4,000 + 1,000. Every chunk keeps the final's interval,
    // one empty partial clears the line, and the finals counter counts chunks, so it reads 3.
    final(std::string(9'000, 'a'));
    const auto transcripts = run.eventsOf<CaptureEvent::Transcript>();
    ASSERT_EQ(transcripts.size(), 3u);
    EXPECT_EQ(transcripts[0].text.size(), 4'000u);
    EXPECT_EQ(transcripts[1].text.size(), 4'000u);
    EXPECT_EQ(transcripts[2].text.size(), 1'000u);
    for (const auto& transcript : transcripts) {
        EXPECT_DOUBLE_EQ(transcript.startUptime, 1'000.2);
        EXPECT_DOUBLE_EQ(transcript.endUptime, 1'000.7);
    }
    ASSERT_TRUE(std::holds_alternative<CaptureEvent::Partial>(run.events.back().value));
    EXPECT_EQ(std::get<CaptureEvent::Partial>(run.events.back().value).text, "");
    EXPECT_EQ(run.authority->diagnostics().microphone.finals.load(), 3);
}

TEST_F(SpeechChannel, RepeatedFinalsAreSentOnceEmojiOnlyFinalsOnlyClearTheLine)
{
    final("hello there");
    // An identical text at the same interval is dropped, but the same text starting at 0.3 is sent
    // again. The emoji-only final sends no transcript, yet it still clears the line, which makes
    // three partials.
    final("hello there");
    final("hello there", 0.3);
    final("\xF0\x9F\x98\x80 !");
    const auto transcripts = run.eventsOf<CaptureEvent::Transcript>();
    ASSERT_EQ(transcripts.size(), 2u);
    EXPECT_DOUBLE_EQ(transcripts[1].startUptime, 1'000.3);
    // A dropped duplicate sends nothing at all; every other final clears the line.
    EXPECT_EQ(run.eventsOf<CaptureEvent::Partial>().size(), 3u);
}

TEST_F(SpeechChannel, FinalsAreClippedToTheCutoffOrDiscardedPastIt)
{
    // The cutoff is 1000.5. The first final covers 1000.2 to 1000.8 and is clipped to end at
    // 1000.5. The second starts at 1000.6, past the cutoff, and is dropped with one gap event.
    run.authority->closeIntake(1'000.5);
    final("clipped", 0.2, 0.6);
    final("too late", 0.6, 0.2);
    const auto transcripts = run.eventsOf<CaptureEvent::Transcript>();
    ASSERT_EQ(transcripts.size(), 1u);
    EXPECT_DOUBLE_EQ(transcripts[0].endUptime, 1'000.5);
    const auto gaps = run.eventsOf<CaptureEvent::Gap>();
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].text,
        "microphone: a final speech result fell outside the authorized capture interval and was "
        "discarded.");
}

TEST_F(SpeechChannel, PartialsAreThrottledToOneEveryTenthOfASecond)
{
    // The clock moves 0.05 s after each partial, so only every other one clears the 0.1 s
    // throttle. Three are sent, and the second of them is word 2.
    for (int index = 0; index < 6; ++index) {
        session().emit({ "word " + std::to_string(index), false, {}, {} });
        run.strand.runAll();
        run.clock.set(1'000.0 + 0.05 * (index + 1));
    }
    const auto partials = run.eventsOf<CaptureEvent::Partial>();
    ASSERT_EQ(partials.size(), 3u);
    EXPECT_EQ(partials[1].text, "word 2");
}

TEST_F(SpeechChannel, AFullInputDropsThePacketWithANoticeAndKeepsItsPlace)
{
    // With no capacity the session refuses input. offer still returns the packet's level, 0.1
    // here.
    session().capacity = 0;
    const double level = channel->offer(packet(1'001.0, 1'600, 2), 0);
    EXPECT_NEAR(level, 0.1, 1e-6);
    const auto gaps = run.eventsOf<CaptureEvent::Gap>();
    ASSERT_EQ(gaps.size(), 1u);
    // 1,600 frames at 16 kHz are 0.1 s, so the drop notice names 1001 to 1001.1.
    EXPECT_EQ(gaps[0].text,
        "microphone: local speech input was full; audio 2 was dropped (1001\u20131001.1 host "
        "seconds).");
    EXPECT_EQ(run.authority->diagnostics().microphone.inputDroppedFull.load(), 1);
    session().capacity = 64;
    channel->offer(packet(1'001.1, 1'600, 3), 0);
    // The next packet lands at tick 17,600, 1.1 s after the origin, so the dropped packet's 1,600
    // ticks keep their place on the timeline.
    EXPECT_EQ(session().fed.back().start, Ticks::make(17'600, 16'000));
}

TEST_F(SpeechChannel, FinishThatNeverCompletesFailsAfterTwelveSecondsAndCancelsOnce)
{
    bool done = false;
    channel->finish([&done] { done = true; });
    // Nothing happens at 11.9 s. Past 12 s the finish callback runs, one failure is published and
    // the session is terminated.
    run.advance(11.9);
    EXPECT_FALSE(done);
    run.advance(0.2);
    EXPECT_TRUE(done);
    const auto failures = run.eventsOf<CaptureEvent::Failure>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text,
        "microphone: local speech finalization exceeded 12 seconds; remaining transient audio was "
        "cancelled.");
    EXPECT_TRUE(session().terminated);
    final("late words");
    // Finals emitted after the timeout produce no transcript.
    EXPECT_TRUE(run.eventsOf<CaptureEvent::Transcript>().empty());
    bool again = false;
    // A second finish on a timed-out channel calls back at once.
    channel->finish([&again] { again = true; });
    EXPECT_TRUE(again);
    // The engine reports that the cancelled session stopped; only then is it released.
    std::function<void()> stopped = std::move(session().cancelDone);
    ASSERT_TRUE(stopped);
    stopped();
    run.advance(0.01);
}

TEST_F(SpeechChannel, FinishDeliversFinalsBeforeItEnds)
{
    bool done = false;
    channel->finish([&done] { done = true; });
    // finish marks the session's input finished; done waits for finalizeDone, after the last final
    // has been published.
    EXPECT_TRUE(session().inputFinished);
    session().emit({ "last words", true, Ticks::make(0, 16'000), Ticks::make(8'000, 16'000) });
    session().finalizeDone(std::nullopt);
    run.strand.runAll();
    EXPECT_TRUE(done);
    ASSERT_EQ(run.eventsOf<CaptureEvent::Transcript>().size(), 1u);
    // Completing normally also removes the pending 12-second timer from the strand.
    EXPECT_EQ(run.strand.waiting(), 0u); // the 12 s timer is gone
}

TEST_F(SpeechChannel, ResultsEndingUnexpectedlyFailTheRun)
{
    // An unexpected end of results turns the session's error into a failure on the signals,
    // prefixed with the channel name.
    session().end("decoder broke");
    run.strand.runAll();
    EXPECT_EQ(run.signals->take().failure,
        "microphone: local speech stopped unexpectedly: decoder broke. Capture must be started "
        "again explicitly.");
}

TEST_F(SpeechChannel, AHostGapIsBridgedWithSilenceOrSkipped)
{
    // After audio ending at 1001.0, a packet at 1002.0 leaves a 1 s gap that is bridged with
    // silence. After that packet ends at 1002.1, one at 1012.1 leaves a 10 s gap that restarts
    // conversion instead. Both paths count as converter resets.
    channel->offer(packet(1'002.0, 1'600, 2), 0); // 1 s gap after measured packets
    channel->offer(packet(1'012.1, 1'600, 3), 0); // 10 s gap
    const auto gaps = run.eventsOf<CaptureEvent::Gap>();
    ASSERT_EQ(gaps.size(), 2u);
    EXPECT_EQ(gaps[0].text,
        "microphone: 1.000000 seconds of captured audio are missing on the host timeline. The "
        "interval was offered to local speech as explicit silence to keep later words aligned; "
        "the missing audio was not recovered.");
    EXPECT_EQ(gaps[1].text,
        "microphone: captured audio has a 10.000000-second host gap; speech conversion restarted "
        "without closing that gap.");
    EXPECT_EQ(run.authority->diagnostics().microphone.converterResets.load(), 2);
}

TEST(SpeechChannelPreparation, NoSessionFormatIsRefusedWithTheLocale)
{
    test::SpeechRun run;
    // Every session the fake engine makes has no audio format, so prepare must throw naming es-ES.
    run.engine.configureSession = [](test::FakeSpeechSession& session) { session.format.reset(); };
    auto channel = std::make_shared<AudioSpeechChannel>(
        Channel::meeting, run.authority, run.mailbox, run.signals, 1'000.0, run.engine, run.strand);
    try {
        channel->prepare("es-ES", false);
        ADD_FAILURE() << "prepared";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "No local speech audio format is available for es-ES.");
    }
}

} // namespace
} // namespace norvail
