/*
 * Tests for AudioSessionWorker, run against a fake speech run, fake microphone access and a fake
 * process probe. The fixture brings a worker up through prepare, begin, a drain of the strand and
 * sourcesDidStart. It then feeds 10 ms float callbacks into packet pools while moving the shared
 * clock and strand forward in 10 ms steps. Each test reads back what the worker produced: the
 * published capture events, the sessions the fake engine created with the buffers fed to them, and
 * the authority's diagnostic counters. The tests cover the silence and process-exit checks,
 * activity and meters, echo cancellation, finalizing and cancelling stops, lost-callback
 * accounting, and a preparation failure that occurs before any audio.
 */
#include "capture_fixture.h"
#include "core/capture/audio_session_worker.h"
#include "core/capture/microphone_source.h"
#include "speech_run.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

// The meeting pool starts null. Tests that need a meeting channel create it before calling make,
// because make hands the worker whatever meeting holds at that moment.
class SessionWorker : public ::testing::Test {
protected:
    test::SpeechRun run;
    test::FakeMicrophoneAccess access;
    test::FakeProcessProbe probe;
    std::shared_ptr<AudioPacketPool> microphone
        = std::make_shared<AudioPacketPool>(Channel::microphone, run.authority);
    std::shared_ptr<AudioPacketPool> meeting;
    std::shared_ptr<AudioSessionWorker> worker;
    // Host-time end stamp for the next callback. It starts at 1000 s and each deliver adds 0.01,
    // so successive callbacks abut. Tests rewind it to stamp a meeting callback at the same moment
    // as a microphone one.
    double packetEnd = 1'000.0;
    std::int64_t callbacks = 0;

    // Order matters: prepare, then begin while still awaiting source startup, then runAll so the
    // work queued by begin runs, and only then sourcesDidStart.
    void make(CaptureConfiguration configuration = CaptureConfiguration(),
        std::shared_ptr<EchoCancellationSwitch> echo = nullptr)
    {
        run.engine.localeEquivalents = { { "en-US", "en-US" } };
        worker = std::make_shared<AudioSessionWorker>(configuration, run.authority, microphone,
            meeting, run.mailbox, run.signals,
            AudioSessionWorker::Ports { run.engine, access, probe, run.strand, nullptr, echo });
        worker->prepare();
        worker->begin(/*awaitingSourceStartup=*/true);
        run.strand.runAll();
        worker->sourcesDidStart();
    }

    // One 10 ms microphone callback of `value`, stamped right after the previous one.
    void deliver(AudioPacketPool& pool, float value)
    {
        // 160 mono float frames at 16,000 Hz make 10 ms, which matches the 0.01 s added to
        // packetEnd below.
        test::Callback callback(test::floatMono(16'000), 160);
        callback.fill(value);
        pool.copy(callback.list, callback.format, 160, packetEnd, run.clock.now());
        packetEnd += 0.01;
    }

    // Moves the clock and the strand together, one pump period at a time.
    void step(double seconds)
    {
        // std::lround guards against floating error, since 0.3 * 100 can fall just under 30 and
        // plain truncation would run 29 ticks; step(0.05) runs five 0.01 s advances.
        for (int ticks = 0; ticks < static_cast<int>(std::lround(seconds * 100)); ++ticks) {
            run.advance(0.01);
        }
    }

    // If waitForPump does not call back before returning, result stays empty and the helper
    // reports false.
    bool pumpResult()
    {
        std::optional<bool> result;
        worker->waitForPump([&result](bool value) { result = value; });
        return result.value_or(false);
    }
};

TEST_F(SessionWorker, MicrophoneSilenceEndsTheRunAfterMoreThanFourSeconds)
{
    make();
    deliver(*microphone, 0.1F);
    run.advance(0.01);
    // Exactly four seconds after the last packet's end stamp is still within the limit; the
    // failure only appears at 4.01 s, so the limit is strictly more than four seconds.
    run.clock.set(packetEnd + 4.0);
    run.advance(0.0);
    run.strand.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(run.eventsOf<CaptureEvent::Failure>().empty());
    run.clock.set(packetEnd + 4.01);
    run.strand.advance(std::chrono::milliseconds(10));
    const auto failures = run.eventsOf<CaptureEvent::Failure>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text,
        "No microphone audio buffers arrived for four seconds. Check permission and the input "
        "route, then start again.");
    // After the silence failure the pump reports true and the authority no longer accepts audio.
    EXPECT_TRUE(pumpResult());
    EXPECT_FALSE(run.authority->acceptsAudio());
}

TEST_F(SessionWorker, ActivityFollowsLoudPacketsAndMetersScaleTheLevel)
{
    make();
    const auto activity = [this] { return run.eventsOf<CaptureEvent::Activity>().back().activity; };
    const auto meter = [this] { return run.eventsOf<CaptureEvent::Meters>().back().microphone; };
    deliver(*microphone, 0.1F);
    step(0.05);
    EXPECT_EQ(activity(), Activity::localSpeech);
    // A callback of constant 0.1 meters at 0.5; the later 0.3 callback meters at 1.0.
    EXPECT_NEAR(meter(), 0.5, 1e-6);
    step(0.3); // the 0.2 s hold after the loud packet is over
    EXPECT_EQ(activity(), Activity::quiet);
    // Restamping from the current clock makes the next packet fresh; the old packetEnd now lies
    // 0.35 s in the past.
    packetEnd = run.clock.now();
    deliver(*microphone, 0.3F);
    step(0.25);
    EXPECT_EQ(activity(), Activity::localSpeech);
    EXPECT_NEAR(meter(), 1.0, 1e-6);
    step(1.5); // the newest packet ended more than 1 s ago
    EXPECT_EQ(activity(), Activity::unknown);
    EXPECT_EQ(meter(), 0.0);
    // The activity is sent only when it changes; meters on every publication.
    const auto activities = run.eventsOf<CaptureEvent::Activity>();
    // Consecutive Activity events always differ, while meters keep arriving on each publication,
    // more than eight here.
    for (std::size_t index = 1; index < activities.size(); ++index) {
        EXPECT_NE(activities[index], activities[index - 1]);
    }
    EXPECT_GT(run.eventsOf<CaptureEvent::Meters>().size(), 8u);
}

// A decoder stalled for a second and a half while the meeting plays: the cancelled microphone
// audio reaches speech in fewer, longer inputs than the packets it came in, so the input's 64
// places hold all of it and nothing is dropped, where the meeting channel, fed packet by packet,
// runs out of places after 0.64 s.
TEST_F(SessionWorker, CancelledMicrophoneAudioFitsTheSpeechInputOfAStalledDecoder)
{
    meeting = std::make_shared<AudioPacketPool>(Channel::meeting, run.authority);
    test::FakeEchoCancellerFactory cancellers;
    const auto echo = std::make_shared<EchoCancellationSwitch>(&cancellers, true);
    CaptureConfiguration configuration;
    configuration.meeting = true;
    make(configuration, echo);
    ASSERT_TRUE(echo->engage());
    // 150 rounds of one microphone and one meeting callback stamped at the same moment, with one
    // 10 ms step each, cover 1.5 s of audio.
    for (int index = 0; index < 150; ++index) {
        const double at = packetEnd;
        deliver(*microphone, 0.2F);
        packetEnd = at;
        deliver(*meeting, 0.1F);
        step(0.01);
    }
    step(0.5);
    ASSERT_EQ(run.engine.sessions.size(), 2u); // microphone first
    std::size_t heard = 0;
    for (const test::FakeSpeechSession::Fed& entry : run.engine.sessions[0]->fed)
        heard += entry.buffer.frameLength();
    // 149 × 160 = 23,840 frames, so at most one callback's worth can be missing from the
    // microphone session.
    EXPECT_GE(heard, 149u * 160);
    const CaptureDiagnosticsSnapshot counts = run.authority->diagnosticsSnapshot();
    EXPECT_EQ(counts.microphone.analyzerInputsDroppedFull, 0);
    // The microphone channel offered at most a quarter as many inputs as the meeting channel, and
    // none of them hit a full input, while the meeting channel did.
    EXPECT_LE(counts.microphone.analyzerInputsOffered, counts.meeting.analyzerInputsOffered / 4);
    EXPECT_GT(counts.meeting.analyzerInputsDroppedFull, 0);
}

// With echo cancellation switched on, the microphone channel hears the microphone with the
// meeting audio of the same moment taken away, and the meeting channel the meeting as it was. A
// canceller that fails is noted once and the microphone goes on as it is.
TEST_F(SessionWorker, EchoCancellationTakesTheMeetingOffTheMicrophoneChannel)
{
    meeting = std::make_shared<AudioPacketPool>(Channel::meeting, run.authority);
    test::FakeEchoCancellerFactory cancellers;
    const auto echo = std::make_shared<EchoCancellationSwitch>(&cancellers, true);
    CaptureConfiguration configuration;
    configuration.meeting = true;
    make(configuration, echo);
    ASSERT_TRUE(echo->engage());
    const auto both = [this](float value) {
        const double at = packetEnd;
        deliver(*microphone, value);
        packetEnd = at;
        deliver(*meeting, value);
    };
    const auto fed = [this](std::size_t session) {
        std::vector<float> samples;
        for (const test::FakeSpeechSession::Fed& entry : run.engine.sessions[session]->fed) {
            const std::span<const float> channel = entry.buffer.floatChannel(0);
            samples.insert(samples.end(), channel.begin(), channel.end());
        }
        return samples;
    };
    // Ten paired callbacks carry 0.1 through 1.0. Cancelling identical meeting audio leaves
    // all-zero microphone samples, and 10 × 160 gives 1,600 samples per channel.
    for (int index = 0; index < 10; ++index)
        both(0.1F * static_cast<float>(index + 1));
    step(0.1);
    ASSERT_EQ(run.engine.sessions.size(), 2u); // microphone first
    const std::vector<float> microphoneHeard = fed(0);
    const std::vector<float> meetingHeard = fed(1);
    ASSERT_EQ(microphoneHeard.size(), 1'600u);
    EXPECT_TRUE(std::ranges::all_of(microphoneHeard, [](float sample) { return sample == 0; }));
    ASSERT_EQ(meetingHeard.size(), 1'600u);
    EXPECT_FLOAT_EQ(meetingHeard.back(), 1.0F);
    EXPECT_TRUE(run.eventsOf<CaptureEvent::Status>().empty());

    // From here the first canceller the factory made fails.
    cancellers.made[0]->fails = true;
    for (int index = 0; index < 3; ++index)
        both(0.5F);
    step(0.1);
    // A fourth pair arrives after one more step, to show that the failure note is not repeated.
    both(0.5F);
    step(0.1);
    const auto notes = run.eventsOf<CaptureEvent::Status>();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, microphoneText::echoUnavailable);
    // Once the canceller fails, the switch no longer hands out a canceller.
    EXPECT_EQ(echo->current(), nullptr);
    const std::vector<float> after = fed(0);
    // 1,600 earlier samples plus 4 × 160 new ones; all 640 new samples pass through unchanged at
    // 0.5.
    ASSERT_EQ(after.size(), 1'600u + 4 * 160);
    EXPECT_TRUE(std::all_of(
        after.begin() + 1'600, after.end(), [](float sample) { return sample == 0.5F; }));
}

TEST_F(SessionWorker, ASourceFailureReportsUnknownActivityThenTheFailure)
{
    make();
    run.signals->note("a note");
    run.signals->fail("the source broke");
    // A single 10 ms strand advance publishes the queued note, then unknown activity, then the
    // failure, and these three are the last events.
    run.strand.advance(std::chrono::milliseconds(10));
    ASSERT_GE(run.events.size(), 3u);
    const std::size_t last = run.events.size();
    EXPECT_EQ(run.events[last - 3], (CaptureEvent { CaptureEvent::Status { "a note" } }));
    EXPECT_EQ(
        run.events[last - 2], (CaptureEvent { CaptureEvent::Activity { Activity::unknown } }));
    EXPECT_EQ(
        run.events[last - 1], (CaptureEvent { CaptureEvent::Failure { "the source broke" } }));
    EXPECT_TRUE(pumpResult());
    const std::size_t count = run.events.size();
    // 100 ms more of strand time adds no events, so the pump stopped after the failure.
    run.strand.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(run.events.size(), count); // no further ticks
}

TEST_F(SessionWorker, AnExitedMeetingProcessEndsTheRun)
{
    CaptureConfiguration configuration;
    configuration.processID = 77;
    // The run is tied to process 77, and the probe reports it as running until it is erased below.
    probe.running.insert(77);
    make(configuration);
    run.advance(1.0);
    EXPECT_TRUE(run.eventsOf<CaptureEvent::Failure>().empty());
    probe.running.erase(77);
    // A zero-valued callback is delivered, and the one failure that follows carries the
    // process-exit text rather than the silence text.
    deliver(*microphone, 0.0F);
    run.advance(1.0);
    const auto failures = run.eventsOf<CaptureEvent::Failure>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text,
        "The selected meeting process exited. Capture stopped; select a new process explicitly.");
}

TEST_F(SessionWorker, FinalizingStopSendsTheChannelsFinalsThenNotesThenClosingEvents)
{
    make();
    deliver(*microphone, 0.1F);
    run.strand.advance(std::chrono::milliseconds(10));
    test::FakeSpeechSession& session = *run.engine.sessions.back();
    // Clearing here makes the indexes below count from the stop.
    run.events.clear();
    run.authority->closeIntake();
    run.signals->note("source note");
    bool stopped = false;
    worker->stop(/*finalize=*/true, [&stopped] { stopped = true; });
    // A finalizing stop does not complete until the session emits its final and reports that
    // finalizing is done.
    EXPECT_FALSE(stopped);
    session.emit({ "goodbye", true, Ticks::make(0, 16'000), Ticks::make(160, 16'000) });
    session.finalizeDone(std::nullopt);
    run.strand.runAll();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(run.events.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<CaptureEvent::Transcript>(run.events[0].value));
    // Two empty microphone partials follow the final transcript, and only then come the queued
    // note, zeroed meters and unknown activity.
    EXPECT_EQ(run.events[1], (CaptureEvent { CaptureEvent::Partial { "", Channel::microphone } }));
    EXPECT_EQ(run.events[2], (CaptureEvent { CaptureEvent::Partial { "", Channel::microphone } }));
    EXPECT_EQ(run.events[3], (CaptureEvent { CaptureEvent::Status { "source note" } }));
    EXPECT_EQ(run.events[4], (CaptureEvent { CaptureEvent::Meters { 0, 0 } }));
    EXPECT_EQ(run.events[5], (CaptureEvent { CaptureEvent::Activity { Activity::unknown } }));
    // The stop releases the en-US model reservation and clears the worker's locale.
    EXPECT_EQ(run.engine.reservations["en-US"], 0);
    EXPECT_EQ(worker->locale(), std::nullopt);
}

TEST_F(SessionWorker, StopWithTheOutputClosedCancelsAndSendsNothing)
{
    make();
    run.events.clear();
    run.authority->revoke();
    bool stopped = false;
    // With the authority revoked, a stop that asks to finalize still completes, but it terminates
    // the session instead and publishes no events.
    worker->stop(/*finalize=*/true, [&stopped] { stopped = true; });
    run.strand.runAll();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(run.engine.sessions.back()->terminated);
    // The engine reports that the cancelled session stopped; only then is it released.
    std::function<void()> released = std::move(run.engine.sessions.back()->cancelDone);
    ASSERT_TRUE(released);
    released();
    // Draining the strand after the release lets any work queued by cancelDone run.
    run.strand.runAll();
}

TEST_F(SessionWorker, LostCallbacksArePlacedByTheNextSequenceJump)
{
    make();
    deliver(*microphone, 0.1F); // sequence 1
    run.strand.advance(std::chrono::milliseconds(10));
    // Four callbacks lost: three dropped for want of room, one rejected as malformed.
    test::Callback callback(test::floatMono(16'000), 160);
    for (int index = 0; index < 3; ++index) {
        // The three copies have no end stamp and are taken away unread below, so they stand for
        // sequences 2 to 4; the malformed callback is 5.
        microphone->copy(callback.list, callback.format, 160, std::nullopt, run.clock.now());
    }
    microphone->countMalformedCallback();
    for (std::size_t index = 0; index < 3; ++index) {
        (void)microphone->take(); // the three stored callbacks never reach speech
    }
    // Skipping four 10 ms slots stamps the next callback where sequence 6 would fall.
    packetEnd += 0.04;
    deliver(*microphone, 0.1F); // sequence 6
    run.strand.advance(std::chrono::milliseconds(10));
    const auto& counters = run.authority->diagnostics().microphone;
    // The gap from 1 to 6 is counted as a single jump that is missing four callbacks.
    EXPECT_EQ(counters.sequenceJumps.load(), 1);
    EXPECT_EQ(counters.sequenceMissing.load(), 4);
}

TEST(SessionWorkerPreparation, ASpanishCallWithoutAModelFailsBeforeAnyAudio)
{
    test::SpeechRun run;
    test::FakeMicrophoneAccess access;
    test::FakeProcessProbe probe;
    // es-MX maps to es-ES, whose assets are not installed, so prepare throws before any speech
    // session is made.
    run.engine.localeEquivalents = { { "es-MX", "es-ES" } };
    run.engine.statuses["es-ES"] = AssetStatus::notInstalled;
    CaptureConfiguration configuration;
    configuration.localeIdentifier = "es-MX";
    auto pool = std::make_shared<AudioPacketPool>(Channel::microphone, run.authority);
    auto worker = std::make_shared<AudioSessionWorker>(configuration, run.authority, pool, nullptr,
        run.mailbox, run.signals,
        AudioSessionWorker::Ports { run.engine, access, probe, run.strand });
    EXPECT_THROW(worker->prepare(), AudioCaptureError);
    EXPECT_TRUE(run.engine.sessions.empty());
    bool result = true;
    worker->waitForPump([&result](bool value) { result = value; });
    // After a failed prepare, waitForPump reports false.
    EXPECT_FALSE(result);
}

} // namespace
} // namespace norvail
