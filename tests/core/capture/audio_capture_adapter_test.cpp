/*
 * Checks how AudioCaptureAdapter starts, refuses, cancels, stops and reports on capture runs,
 * driving it only through the ports it is built with. Those ports are the fake clock, microphone
 * access, speech engine, process probe, sources and echo-canceller factory, plus two
 * ManualExecutors named main and strand. Nothing queued runs until an executor is run, so a test
 * can hold a start at the permission request, at preparation or at a held source start. It can
 * then interleave stop, invalidate, stopAcquisition or a second start at exactly that point.
 * Results are read from the StartResult, the order in sources.log, the diagnostics snapshot and
 * the events pulled from the stream.
 */
#include "capture_fixture.h"
#include "core/capture/audio_capture_adapter.h"
#include "core/capture/echo_cancellation.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/microphone_source.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/support/fake_clock.h"
#include "tests/support/manual_executor.h"

#include <gtest/gtest.h>

#include <map>

namespace norvail {
namespace {

using test::FakeSource;
using test::FakeSources;

// Each test gets a new fixture, so one adapter is shared only by the runs inside a single test,
// which must stop one run before starting the next.
class CaptureAdapterTest : public ::testing::Test {
protected:
    // Starts at 1,000 seconds; expected times below are sums from this value, such as 1,000 + 1 +
    // 3 = 1,004 in the cutoff test.
    test::FakeCaptureClock clock { 1'000.0 };
    test::ManualExecutor main;
    test::ManualExecutor strand;
    test::FakeSpeechEngine engine;
    test::FakeMicrophoneAccess access;
    test::FakeProcessProbe probe;
    FakeSources sources;
    test::FakeEchoCancellerFactory cancellers;
    // Members are initialised in declaration order, so the adapter must stay declared after every
    // port it is handed; it also gets the canceller factory, which the adapters built inside
    // single tests omit.
    AudioCaptureAdapter adapter { { main, strand, clock, engine, access, probe, sources,
        &cancellers } };

    // Empty until the start callback runs, so an empty value means the start is still waiting
    // somewhere.
    std::optional<AudioCaptureAdapter::StartResult> result;
    std::vector<CaptureEvent> events;
    // Set when the stream hands back an empty optional, which marks its end.
    bool ended = false;

    CaptureAdapterTest() { engine.localeEquivalents = { { "en-US", "en-US" } }; }

    // Runs both threads' queued work until neither has any left.
    void settle()
    {
        // Both runAll calls are made on every pass because + does not short-circuit. Work that one
        // executor posts to the other is picked up on the next pass, and the loop stops only when
        // a pass runs nothing on either.
        while (main.runAll() + strand.runAll() > 0) { }
    }

    void start(CaptureConfiguration configuration = CaptureConfiguration())
    {
        // Cleared first so the result of an earlier start cannot pass for this one.
        result.reset();
        adapter.start(std::move(configuration),
            [this](AudioCaptureAdapter::StartResult started) { result = std::move(started); });
    }

    // Keeps asking the stream for events until it ends.
    void consume()
    {
        // A failed ASSERT in a void helper returns only from the helper, so callers go on and fail
        // their own later checks.
        ASSERT_TRUE(result && result->stream);
        listen();
    }
    void listen()
    {
        // Each delivered event asks for the next one, so reading continues as long as the
        // executors keep being run.
        result->stream->next([this](std::optional<CaptureEvent> event) {
            if (!event) {
                ended = true;
                return;
            }
            events.push_back(std::move(*event));
            listen();
        });
    }

    // Keeps only the events whose variant value holds the alternative Kind, copied in arrival
    // order.
    template <typename Kind> std::vector<Kind> eventsOf() const
    {
        std::vector<Kind> kept;
        for (const CaptureEvent& event : events)
            if (const auto* value = std::get_if<Kind>(&event.value))
                kept.push_back(*value);
        return kept;
    }

    // A refusal is a result that carries an error and no stream; the message is compared exactly.
    void expectRefused(const std::string& message)
    {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->stream, nullptr);
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->what(), message);
    }
};

// The microphone's echo cancellation has the run's meeting audio as its reference, so a run that
// records no meeting has nothing to cancel against.
TEST_F(CaptureAdapterTest, TheMicrophoneCancelsEchoOnlyAgainstTheRunsMeetingAudio)
{
    // Both cases run on the fixture's one adapter, so each ends with a stop whose callback must
    // have fired before the next start.
    for (const bool meeting : { true, false }) {
        SCOPED_TRACE(meeting ? "with meeting audio" : "microphone only");
        CaptureConfiguration configuration;
        configuration.meeting = meeting;
        start(configuration);
        settle();
        ASSERT_TRUE(result && result->stream);
        ASSERT_TRUE(sources.echo);
        // engage() is expected true only when the run also records meeting audio.
        EXPECT_EQ(sources.echo->engage(), meeting);
        bool stopped = false;
        adapter.stop(/*finalize=*/false, [&stopped] { stopped = true; });
        settle();
        EXPECT_TRUE(stopped);
    }
}

TEST_F(CaptureAdapterTest, StartsTheMeetingSourceBeforeTheMicrophoneAndHandsOutTheStream)
{
    // No run has begun yet, so there are no counters to report.
    EXPECT_EQ(adapter.diagnosticsSnapshot(), std::nullopt);
    start();
    settle();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->error) << result->error->what();
    EXPECT_NE(result->stream, nullptr);
    // The microphone is made only after the meeting source has started, never in parallel.
    EXPECT_EQ(sources.log,
        (std::vector<std::string> {
            "meeting made", "meeting start", "microphone made", "microphone start" }));
    EXPECT_TRUE(adapter.hasSession());
    clock.advance(2.5);
    const std::optional<CaptureDiagnosticsSnapshot> snapshot = adapter.diagnosticsSnapshot();
    ASSERT_TRUE(snapshot);
    // No time passed between start and the snapshot except this advance, so acquisition is dated
    // at the clock's start value and 2.5 seconds have elapsed.
    EXPECT_EQ(snapshot->secondsSinceAcquisition, 2.5);
    EXPECT_TRUE(snapshot->intakeOpen);
}

TEST_F(CaptureAdapterTest, RefusesWhatCannotStartWithoutBuildingARun)
{
    struct Case {
        std::string name;
        std::function<void(CaptureConfiguration&)> change;
        std::string message;
    };
    // Each case is refused before any run is built: no source made, no session, no snapshot.
    const std::vector<Case> cases {
        { "nothing selected",
            [](CaptureConfiguration& c) {
                c.microphone = false;
                c.meeting = false;
            },
            "Select the microphone, meeting output, or both before starting capture." },
        { "selected app without an application",
            [](CaptureConfiguration& c) {
                c.backend = CaptureBackend::selectedApplication;
                c.processID = 77;
            },
            "Choose a meeting application for selected-app capture." },
        { "selected app of another process",
            [](CaptureConfiguration& c) {
                c.backend = CaptureBackend::selectedApplication;
                c.processID = 77;
                // The selection names process 78 while processID is 77, so it counts as no
                // matching application and gets the same message as a missing one.
                c.selectedApplication = AudioApplicationSelection { 78, "/usr/bin/meet", 5 };
            },
            "Choose a meeting application for selected-app capture." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureConfiguration configuration;
        c.change(configuration);
        start(configuration);
        settle();
        expectRefused(c.message);
        EXPECT_FALSE(adapter.hasSession());
        EXPECT_TRUE(sources.made.empty());
        EXPECT_EQ(adapter.diagnosticsSnapshot(), std::nullopt);
    }
}

// A run that was started and then stopped leaves a snapshot with results closed; a start refused
// on configuration must leave that snapshot exactly as it was.
TEST_F(CaptureAdapterTest, ARefusedStartKeepsThePreviousRunsCounters)
{
    start();
    settle();
    bool stopped = false;
    adapter.stop(false, [&stopped] { stopped = true; });
    settle();
    ASSERT_TRUE(stopped);
    const auto before = adapter.diagnosticsSnapshot();
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->resultsOpen);
    CaptureConfiguration nothing;
    nothing.microphone = false;
    nothing.meeting = false;
    start(nothing);
    settle();
    EXPECT_EQ(adapter.diagnosticsSnapshot(), before);
}

TEST_F(CaptureAdapterTest, ASecondStartWhileTheFirstWaitsForPermissionIsRefused)
{
    // With permission undetermined and the answer held back, the first start waits at the
    // permission request and has no result yet.
    access.authorization = MicrophoneAuthorization::notDetermined;
    access.answerLater = true;
    start();
    settle();
    EXPECT_FALSE(result);
    std::optional<AudioCaptureAdapter::StartResult> second;
    adapter.start(CaptureConfiguration(),
        [&second](AudioCaptureAdapter::StartResult r) { second = std::move(r); });
    settle();
    ASSERT_TRUE(second && second->error);
    // The second start is refused while the first still waits; the first is not disturbed by it.
    EXPECT_STREQ(second->error->what(), "Capture is already running.");
    // Granting the held request lets the first start go on and succeed.
    access.pending(true);
    settle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error) << result->error->what();
}

TEST_F(CaptureAdapterTest, RefusedPermissionEndsTheStartAndShutsTheRunDown)
{
    access.authorization = MicrophoneAuthorization::notDetermined;
    // The user is asked and declines, so the start fails with the permission text.
    access.grant = false;
    start();
    settle();
    expectRefused(std::string(microphonePermissionText));
    EXPECT_FALSE(adapter.hasSession());
    // Sources are made only after permission is granted, so a refusal leaves none to stop.
    EXPECT_TRUE(sources.made.empty());
    // The run was begun: its counters stay readable, closed.
    const auto snapshot = adapter.diagnosticsSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->resultsOpen);
}

// Every operation that must cancel a start, at every place a start waits.
TEST_F(CaptureAdapterTest, StopsAndInvalidationDuringAStartCancelItAndReleaseItsSources)
{
    // Every one of the four stages is crossed with every one of the four operations, making
    // sixteen cases.
    enum class Stage { permission, prepare, meetingStart, microphoneStart };
    enum class Operation { invalidate, stopDropping, stopFinalizing, stopAcquisition };
    const std::vector<std::pair<Stage, std::string>> stages { { Stage::permission, "permission" },
        { Stage::prepare, "prepare" }, { Stage::meetingStart, "meeting start" },
        { Stage::microphoneStart, "microphone start" } };
    const std::vector<std::pair<Operation, std::string>> operations { { Operation::invalidate,
                                                                          "invalidate" },
        { Operation::stopDropping, "stop(false)" }, { Operation::stopFinalizing, "stop(true)" },
        { Operation::stopAcquisition, "stopAcquisition" } };
    for (const auto& [stage, stageName] : stages) {
        for (const auto& [operation, operationName] : operations) {
            SCOPED_TRACE(stageName + " / " + operationName);
            // Each case builds its own clock, executors, access and sources so no held start or
            // pending stop leaks between cases; only the engine and probe are shared.
            test::FakeCaptureClock caseClock;
            test::ManualExecutor caseMain;
            test::ManualExecutor caseStrand;
            test::FakeMicrophoneAccess caseAccess;
            FakeSources caseSources;
            AudioCaptureAdapter caseAdapter { { caseMain, caseStrand, caseClock, engine, caseAccess,
                probe, caseSources } };
            const auto drain = [&] {
                while (caseMain.runAll() + caseStrand.runAll() > 0) { }
            };
            if (stage == Stage::permission) {
                caseAccess.authorization = MicrophoneAuthorization::notDetermined;
                caseAccess.answerLater = true;
            }
            // holdStart keeps the named source's start from completing until releaseStart is
            // called.
            if (stage == Stage::meetingStart)
                caseSources.setUp["meeting"] = [](FakeSource& s) { s.holdStart = true; };
            if (stage == Stage::microphoneStart)
                caseSources.setUp["microphone"] = [](FakeSource& s) { s.holdStart = true; };
            std::optional<AudioCaptureAdapter::StartResult> started;
            caseAdapter.start(CaptureConfiguration(),
                [&started](AudioCaptureAdapter::StartResult r) { started = std::move(r); });
            if (stage == Stage::prepare)
                caseMain.runAll(); // the worker's preparation is queued on its thread
            else
                drain();
            // No result here shows the start really is waiting at the chosen stage.
            ASSERT_FALSE(started);

            switch (operation) {
            case Operation::invalidate:
                caseAdapter.invalidate();
                break;
            case Operation::stopDropping:
                caseAdapter.stop(false, nullptr);
                break;
            case Operation::stopFinalizing:
                caseAdapter.stop(true, nullptr);
                break;
            case Operation::stopAcquisition:
                caseAdapter.stopAcquisition();
                break;
            }
            // The wait is released only after the operation, so the resumed start must itself
            // notice it was cancelled.
            if (stage == Stage::permission)
                caseAccess.pending(true);
            if (stage == Stage::meetingStart)
                caseSources.find("meeting")->releaseStart();
            if (stage == Stage::microphoneStart)
                caseSources.find("microphone")->releaseStart();
            drain();

            ASSERT_TRUE(started);
            ASSERT_TRUE(started->error);
            EXPECT_EQ(started->error->kind(), AudioCaptureError::Kind::cancelled);
            EXPECT_STREQ(started->error->what(), captureCancelledMessage.data());
            EXPECT_FALSE(caseAdapter.hasSession());
            // Each source that was made, at whatever stage, is stopped exactly once.
            for (const auto& source : caseSources.made)
                EXPECT_EQ(source->stops, 1) << source->name;
            // The microphone is started only after the meeting source started.
            if (stage == Stage::meetingStart) {
                EXPECT_EQ(caseSources.find("microphone"), nullptr);
            }
        }
    }
}

TEST_F(CaptureAdapterTest, AMeetingSourceThatFailsToStartIsStoppedAndTheMicrophoneNeverMade)
{
    // The meeting source's start fails with this text, which becomes the start's error.
    sources.setUp["meeting"] = [](FakeSource& s) { s.startFailure = "no meeting audio"; };
    start();
    settle();
    expectRefused("no meeting audio");
    EXPECT_EQ(sources.log,
        (std::vector<std::string> { "meeting made", "meeting start", "meeting stop" }));
    EXPECT_FALSE(adapter.hasSession());
    // The run had begun, so its counters remain readable even though it failed.
    ASSERT_TRUE(adapter.diagnosticsSnapshot());
}

TEST_F(CaptureAdapterTest, AStartAfterInvalidateWaitsForTheAbandonedRunsShutdown)
{
    // holdStop leaves the meeting source's stop pending until pendingStop is called, so the first
    // run's shutdown stays unfinished.
    sources.setUp["meeting"] = [](FakeSource& s) { s.holdStop = true; };
    start();
    settle();
    ASSERT_TRUE(result && result->stream);
    adapter.invalidate();
    // Invalidation drops the session at once, before any queued work runs.
    EXPECT_FALSE(adapter.hasSession());
    settle();
    FakeSource* first = sources.find("meeting");
    ASSERT_TRUE(first->pendingStop);

    // Had the new start gone ahead it would have had to ask for permission, which the request
    // count below would show.
    access.authorization = MicrophoneAuthorization::notDetermined;
    start();
    settle();
    EXPECT_FALSE(result);
    EXPECT_EQ(access.requests, 0); // no permission asked, no device touched
    // Two sources are those of the abandoned run; the new start made none of its own.
    EXPECT_EQ(sources.made.size(), 2u);

    // Cleared so the second run's sources stop normally.
    sources.setUp.clear();
    first->pendingStop();
    settle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->error);
    EXPECT_EQ(access.requests, 1);
    // Finishing the old run's stop lets the waiting start ask once and make its own two sources.
    EXPECT_EQ(sources.made.size(), 4u);
}

TEST_F(CaptureAdapterTest, StopAcquisitionFixesOneCutoff)
{
    // Before any run, the call reports the clock's current time.
    EXPECT_EQ(adapter.stopAcquisition(), 1'000.0);
    clock.advance(1);
    start();
    settle();
    clock.advance(3);
    // With a run, the first call fixes the cutoff at the time of that call, 1,000 + 1 + 3 = 1,004.
    EXPECT_EQ(adapter.stopAcquisition(), 1'004.0);
    clock.advance(3);
    // A later call returns the same cutoff instead of the newer time 1,007.
    EXPECT_EQ(adapter.stopAcquisition(), 1'004.0);
    EXPECT_FALSE(adapter.diagnosticsSnapshot()->intakeOpen);
}

TEST_F(CaptureAdapterTest, AFinalizingStopDeliversTheLastTranscriptThenEndsTheStream)
{
    for (const bool finalize : { true, false }) {
        SCOPED_TRACE(finalize ? "finalize" : "drop");
        events.clear();
        ended = false;
        // The previous run released its speech sessions.
        EXPECT_TRUE(engine.live().empty());
        start();
        settle();
        consume();
        // The microphone is the last source made, as the start order above shows.
        FakeSource* microphone = sources.made.back().get();
        // 160 frames of 16 kHz mono are 10 ms of audio.
        test::Callback callback(test::floatMono(16'000), 160);
        callback.fill(0.1F);
        microphone->pool->copy(callback.list, callback.format, 160, clock.now(), clock.now());
        // Moves the strand's time on by 10 ms so the work it holds for later runs, then settle
        // carries the results over to main.
        strand.advance(std::chrono::milliseconds(10));
        settle();
        // One speech session per channel; the microphone's is the one that was fed. A finished
        // session is released by the run, so only the live ones are looked at.
        test::FakeSpeechSession* session = nullptr;
        for (test::FakeSpeechSession* made : engine.live())
            if (!made->fed.empty())
                session = made;
        ASSERT_NE(session, nullptr);

        bool stopped = false;
        adapter.stop(finalize, [&stopped] { stopped = true; });
        settle();
        if (finalize) {
            // A finalizing stop waits for the speech sessions to finish before it calls back.
            EXPECT_FALSE(stopped);
            ASSERT_TRUE(session->finalizeDone);
            // A final result spanning ticks 0 to 160 at 16,000 per second, that is, the 10 ms fed
            // above.
            session->emit({ "goodbye", true, Ticks::make(0, 16'000), Ticks::make(160, 16'000) });
            for (test::FakeSpeechSession* made : engine.live())
                if (made->finalizeDone)
                    std::exchange(made->finalizeDone, nullptr)(std::nullopt);
            settle();
        }
        // Both modes end by completing the cancellations the run asked for; only then does the
        // stop report done.
        for (test::FakeSpeechSession* made : engine.live())
            if (made->cancelDone)
                std::exchange(made->cancelDone, nullptr)();
        settle();
        EXPECT_TRUE(stopped);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(adapter.hasSession());
        const auto transcripts = eventsOf<CaptureEvent::Transcript>();
        if (finalize) {
            ASSERT_EQ(transcripts.size(), 1u);
            EXPECT_EQ(transcripts[0].text, "goodbye");
        } else {
            // A dropping stop discards whatever the sessions still held, so no transcript arrives.
            EXPECT_TRUE(transcripts.empty());
        }
    }
}

TEST_F(CaptureAdapterTest, ASourceFailureWhileRunningReachesTheConsumerThenTheRunEnds)
{
    start();
    settle();
    consume();
    // The failure is raised on the source's signals and reaches main only after the strand has
    // been moved on.
    sources.find("meeting")->signals->fail("The meeting capture stream stopped unexpectedly.");
    strand.advance(std::chrono::milliseconds(10));
    settle();
    const auto failures = eventsOf<CaptureEvent::Failure>();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, "The meeting capture stream stopped unexpectedly.");
    EXPECT_TRUE(ended);
    EXPECT_FALSE(adapter.hasSession());
    // The failing source and the healthy one are each stopped once as the run ends.
    for (const auto& source : sources.made)
        EXPECT_EQ(source->stops, 1) << source->name;
}

TEST_F(CaptureAdapterTest, CancellingTheStreamStopsEventsAtOnceAndTheRunShutsDown)
{
    start();
    settle();
    consume();
    const std::size_t before = events.size();
    FakeSource* meeting = sources.find("meeting");
    // Queued on the strand; the advance below sends it towards main, but main has not run it yet.
    meeting->signals->note("queued but never seen");
    strand.advance(std::chrono::milliseconds(10)); // the note is now on its way to main
    // Cancelled before main runs, so the note already on its way must not be delivered.
    result->stream->cancel();
    settle();
    EXPECT_EQ(events.size(), before);
    EXPECT_TRUE(ended);
    // Shutdown continues on the strand after the stream has ended, so it needs another advance
    // before the run is gone.
    strand.advance(std::chrono::milliseconds(10));
    settle();
    EXPECT_FALSE(adapter.hasSession());
    EXPECT_EQ(meeting->stops, 1);
    EXPECT_FALSE(adapter.diagnosticsSnapshot()->resultsOpen);
}

// A cancelled speech session stays alive until it reports that it stopped, across runs, and one
// that never reports goes with the adapter instead of keeping itself alive.
TEST_F(CaptureAdapterTest, CancelledSpeechSessionsLiveUntilTheyStopOrTheAdapterGoes)
{
    for (const bool reports : { true, false }) {
        SCOPED_TRACE(reports ? "reports" : "never reports");
        // Held in a unique_ptr so the test can destroy the adapter while sessions may still be
        // waiting.
        auto own = std::make_unique<AudioCaptureAdapter>(
            AudioCaptureAdapter::Ports { main, strand, clock, engine, access, probe, sources });
        own->start(CaptureConfiguration(),
            [this](AudioCaptureAdapter::StartResult started) { result = std::move(started); });
        settle();
        ASSERT_TRUE(result && result->stream);
        // One speech session per channel, microphone and meeting.
        ASSERT_EQ(engine.live().size(), 2u);
        own->stop(/*finalize=*/false, nullptr);
        settle();
        EXPECT_FALSE(own->hasSession());
        // The run is over, but both sessions may still be decoding.
        ASSERT_EQ(engine.live().size(), 2u);
        // Each session has been told to stop, but stays alive until its cancellation reports back.
        for (test::FakeSpeechSession* session : engine.live())
            EXPECT_TRUE(session->terminated);
        if (reports) {
            for (test::FakeSpeechSession* session : engine.live())
                std::exchange(session->cancelDone, nullptr)();
            EXPECT_EQ(engine.live().size(), 2u); // released on the strand, not in the report
            settle();
            EXPECT_TRUE(engine.live().empty());
        }
        // The test drops its own hold on the stream before destroying the adapter.
        result.reset();
        own.reset();
        settle();
        // In the never-reports case, destroying the adapter is what releases the sessions.
        EXPECT_TRUE(engine.live().empty());
    }
}

TEST_F(CaptureAdapterTest, ADisposalFailureWarnsUntilTheNextRunBegins)
{
    // The microphone's disposal fails when the run shuts it down.
    sources.setUp["microphone"] = [](FakeSource& s) { s.disposalFails = true; };
    start();
    settle();
    // No warning while the run is still going.
    EXPECT_EQ(adapter.microphoneShutdownWarning(), std::nullopt);
    adapter.stop(false, nullptr);
    settle();
    EXPECT_EQ(adapter.microphoneShutdownWarning(), std::string(microphoneShutdownWarningText));
    sources.setUp.clear();
    start();
    settle();
    // Starting the next run clears the earlier run's warning.
    EXPECT_EQ(adapter.microphoneShutdownWarning(), std::nullopt);
}

TEST_F(CaptureAdapterTest, StopWithoutARunWaitsForTheCleanupOfAnInvalidatedOne)
{
    // The first run's shutdown is held open by the meeting stop.
    sources.setUp["meeting"] = [](FakeSource& s) { s.holdStop = true; };
    start();
    settle();
    adapter.invalidate();
    settle();
    bool stopped = false;
    adapter.stop(true, [&stopped] { stopped = true; });
    settle();
    // With no current run, stop still waits for the invalidated run's cleanup and calls back only
    // after it.
    EXPECT_FALSE(stopped);
    sources.find("meeting")->pendingStop();
    settle();
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace norvail
