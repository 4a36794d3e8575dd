/*
 * Tests the microphone, process and meeting capture sources against fake ports. Each start reports
 * once through a StartDone callback, and later news arrives as notes or a failure taken from the
 * shared AudioSourceSignals. The fixture shares one fake clock, one ManualExecutor passed as main,
 * one authority and one packet pool. Work a source posts to main therefore runs only when a test
 * calls runAll or advance. Microphone tests cover echo cancellation, device choice and route
 * changes; meeting tests cover scope checks, the application picker, its deadline and stream
 * retries.
 */
#include "capture_fixture.h"
#include "core/capture/echo_cancellation.h"
#include "core/capture/event_mailbox.h"
#include "core/capture/meeting_source.h"
#include "core/capture/microphone_attempt.h"
#include "core/capture/microphone_source.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/manual_executor.h"

#include <gtest/gtest.h>

namespace norvail {
namespace {

using Taken = AudioSourceSignals::Taken;
using test::FakeMeetingStream;

// One run's pools and signals over a fake clock, with the fakes every source needs.
class SourceTest : public ::testing::Test {
protected:
    // The clock starts at 1,000 s, so a cutoff taken after advancing 3 s reads 1,003.
    test::FakeCaptureClock clock { 1'000.0 };
    test::ManualExecutor main;
    std::shared_ptr<AudioCaptureAuthority> authority
        = std::make_shared<AudioCaptureAuthority>(clock);
    std::shared_ptr<AudioPacketPool> pool
        = std::make_shared<AudioPacketPool>(Channel::meeting, authority);
    // Every source posts to these same signals, and take drains them. Tests call it to clear
    // leftovers before checking their own.
    std::shared_ptr<AudioSourceSignals> signals = std::make_shared<AudioSourceSignals>();
    test::FakeMicrophoneAccess access;
    test::FakeMicrophoneBackend microphones;
    test::FakeMeetingStreamFactory streams;
    test::FakeProcessProbe probe;
    test::FakeContentPicker picker;
    test::FakeCaptureAccessGate gate;
    // The outer optional stays empty until a start calls back; inside it, nullopt means success
    // and an error means failure.
    std::optional<std::optional<AudioCaptureError>> started; // the start's outcome once done

    // Clears the previous outcome before handing out a new callback. A start that never calls back
    // then leaves started empty instead of showing an earlier run's result.
    AudioNativeSource::StartDone record()
    {
        started.reset();
        return [this](std::optional<AudioCaptureError> error) { started = std::move(error); };
    }
    void expectStarted()
    {
        // Asserts that the callback came and carried no error, printing the error's text if it
        // did.
        ASSERT_TRUE(started);
        EXPECT_FALSE(*started) << (*started)->what();
    }
    void expectFailed(std::string_view message)
    {
        // Requires a finished start that carries an error, and compares that error's what() text
        // exactly.
        ASSERT_TRUE(started);
        ASSERT_TRUE(*started);
        EXPECT_EQ((*started)->what(), std::string(message));
    }
};

// --- microphone ---

class MicrophoneSourceTest : public SourceTest {
protected:
    test::FakeEchoCancellerFactory cancellers;
    // The run records the meeting: there is a reference to cancel.
    std::shared_ptr<EchoCancellationSwitch> echoSwitch
        = std::make_shared<EchoCancellationSwitch>(&cancellers, true);

    std::shared_ptr<AudioMicrophoneSource> make(
        bool echoCancellation, std::optional<std::string> device = std::nullopt)
    {
        // Each source shares the fixture's pool, signals and current echo switch. Reassigning
        // echoSwitch therefore reaches only sources made afterwards.
        return std::make_shared<AudioMicrophoneSource>(pool, signals, echoCancellation,
            std::move(device), echoSwitch,
            AudioMicrophoneSource::Ports { microphones, access, main, clock });
    }
};

// Echo cancellation is on exactly while an attempt with voice processing runs; without meeting
// audio to take out, or without a canceller, the microphone starts without it and says so.
TEST_F(MicrophoneSourceTest, EchoCancellationRunsOnlyWithAReferenceAndACanceller)
{
    const std::string note(microphoneText::echoUnavailable);
    {
        // With a reference and a canceller, the start makes one canceller, publishes it through
        // the switch and posts no notes.
        const auto source = make(/*echoCancellation=*/true);
        source->start(record());
        expectStarted();
        ASSERT_EQ(cancellers.made.size(), 1u);
        EXPECT_EQ(echoSwitch->current().get(), cancellers.made[0]);
        EXPECT_EQ(signals->take(), Taken {});
        // A route change right after the start: the restart goes without it.
        clock.advance(0.5);
        // A route change half a second after a voice-processing start schedules a restart on main.
        // runAll runs it, and the new attempt opens without voice processing, clears the switch
        // and notes the restart.
        microphones.opened.back()->request.changed();
        main.runAll();
        EXPECT_EQ(echoSwitch->current(), nullptr);
        EXPECT_FALSE(microphones.opened.back()->request.voiceProcessing);
        EXPECT_EQ(signals->take().notes,
            std::vector<std::string> { std::string(microphoneText::restarted) });
        source->stop([] {});
    }
    struct Case {
        const char* name;
        bool hasReference;
        bool cancellerAvailable;
        bool switchGiven;
    };
    for (const Case& c :
        { Case { "no meeting audio", false, true, true },
            Case { "no canceller", true, false, true }, Case { "no switch", true, true, false } }) {
        SCOPED_TRACE(c.name);
        cancellers.available = c.cancellerAvailable;
        // The no-switch case passes a null switch, so the later check of the switch's canceller is
        // skipped for it.
        echoSwitch = c.switchGiven
            ? std::make_shared<EchoCancellationSwitch>(&cancellers, c.hasReference)
            : nullptr;
        // Clearing the opened list lets the index-0 check see only this case's open.
        microphones.opened.clear();
        const auto source = make(/*echoCancellation=*/true);
        source->start(record());
        expectStarted();
        ASSERT_EQ(microphones.opened.size(), 1u);
        EXPECT_FALSE(microphones.opened[0]->request.voiceProcessing);
        EXPECT_EQ(signals->take().notes, std::vector<std::string> { note });
        if (echoSwitch) {
            EXPECT_EQ(echoSwitch->current(), nullptr);
        }
        source->stop([] {});
    }
}

TEST_F(MicrophoneSourceTest, OpensByTheTableOfEchoCancellationAndChosenDevice)
{
    struct Case {
        bool echo;
        std::optional<std::string> device;
        bool voiceRefused;
        std::vector<bool> opens; // voice processing of each open, in order
        std::vector<std::string> notes;
    };
    const std::string echo(microphoneText::echoUnavailable);
    // Each row gives the echo request, the device, and whether the backend refuses voice
    // processing, then the expected opens and notes. A refusal leaves one open without voice
    // processing plus the echo note, and with echo off voice processing is never asked for.
    const std::vector<Case> cases {
        { true, std::nullopt, false, { true }, {} },
        { true, std::nullopt, true, { false }, { echo } },
        { true, "usb-mic", true, { false }, { echo } },
        { false, std::nullopt, false, { false }, {} },
        { false, "usb-mic", false, { false }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "echo " << c.echo << " device " << c.device.value_or("-")
                                        << " refused " << c.voiceRefused);
        microphones.opened.clear();
        // Counters and signals carry over between rows, so each row resets them to count only its
        // own opens, closes and notes.
        microphones.closes = 0;
        microphones.voiceProcessingFails = c.voiceRefused;
        signals->take();
        const auto source = make(c.echo, c.device);
        source->start(record());
        expectStarted();
        ASSERT_EQ(microphones.opened.size(), c.opens.size());
        for (std::size_t i = 0; i < c.opens.size(); ++i) {
            EXPECT_EQ(microphones.opened[i]->request.voiceProcessing, c.opens[i]);
            EXPECT_EQ(microphones.opened[i]->request.deviceUID, c.device);
        }
        // After a successful start the last attempt is publishing, and one stop closes exactly one
        // stream.
        EXPECT_TRUE(microphones.opened.back()->request.attempt->publishing());
        EXPECT_EQ(signals->take().notes, c.notes);
        source->stop([] {});
        EXPECT_EQ(microphones.closes, 1);
    }
}

TEST_F(MicrophoneSourceTest, AChangeBeforeTheCommitFailsOrFallsBackWithoutVoiceProcessing)
{
    // The first stream opened sees a route change while it starts.
    std::shared_ptr<MicrophoneAttempt> firstAttempt;
    // The hook acts only on the first stream opened, firing its change callback from inside start,
    // before the start has finished.
    microphones.onStart = [&firstAttempt](test::FakeMicrophoneStream& stream) {
        if (firstAttempt)
            return;
        firstAttempt = stream.request.attempt;
        stream.request.changed();
    };
    {
        const auto source = make(/*echoCancellation=*/false, "usb-mic");
        source->start(record());
        // With a chosen device and no voice processing to drop, the change fails the start with
        // selectedChanged, closes the stream and retires its attempt.
        expectFailed(microphoneText::selectedChanged);
        EXPECT_EQ(microphones.closes, 1);
        EXPECT_TRUE(firstAttempt->retired());
    }
    microphones.opened.clear();
    firstAttempt.reset();
    {
        const auto source = make(/*echoCancellation=*/true);
        source->start(record());
        expectStarted();
        // When echo cancellation is asked for, the same early change makes the source open a
        // second stream without voice processing. That start succeeds with the echo note.
        ASSERT_EQ(microphones.opened.size(), 2u);
        EXPECT_FALSE(microphones.opened[1]->request.voiceProcessing);
        EXPECT_EQ(signals->take().notes,
            std::vector<std::string> { std::string(microphoneText::echoUnavailable) });
    }
}

TEST_F(MicrophoneSourceTest, StartFailuresEndTheStartWithTheirText)
{
    access.authorization = MicrophoneAuthorization::denied;
    make(false)->start(record());
    // Denied authorization fails the start before any stream is opened.
    expectFailed(microphoneText::revoked);
    EXPECT_TRUE(microphones.opened.empty());

    access.authorization = MicrophoneAuthorization::authorized;
    // The fake start error is built through microphoneText::check, whose text is the message
    // expected below. The failed stream is still closed.
    microphones.startFailure = microphoneText::check("start the selected microphone", 3);
    make(false, "usb-mic")->start(record());
    expectFailed("Could not start the selected microphone (PulseAudio error 3).");
    EXPECT_EQ(microphones.closes, 1);

    microphones.startFailure.reset();
    // A closed intake makes the next start end with a cancelled error rather than a message.
    authority->closeIntake();
    make(false)->start(record());
    ASSERT_TRUE(started && *started);
    EXPECT_EQ((*started)->kind(), AudioCaptureError::Kind::cancelled);
}

TEST_F(MicrophoneSourceTest, AChangeSoonAfterAVoiceProcessingStartRestartsLaterOnesEndTheRun)
{
    const auto source = make(/*echoCancellation=*/true);
    source->start(record());
    expectStarted();
    clock.advance(0.5);
    // Half a second after the start, the change triggers a restart. The old stream is closed once
    // and a second one opens without voice processing, with only the restarted note.
    microphones.opened.back()->request.changed();
    EXPECT_EQ(microphones.opened.size(), 1u); // the restart runs on main
    main.runAll();
    ASSERT_EQ(microphones.opened.size(), 2u);
    EXPECT_EQ(microphones.closes, 1);
    EXPECT_FALSE(microphones.opened[1]->request.voiceProcessing);
    EXPECT_EQ(
        signals->take(), (Taken { std::nullopt, { std::string(microphoneText::restarted) } }));

    // The next change comes 1.5 s after the restart, on an attempt already without voice
    // processing. It ends the run with routeChanged and opens nothing more.
    clock.advance(1.5);
    microphones.opened.back()->request.changed();
    main.runAll();
    EXPECT_EQ(signals->take().failure, std::string(microphoneText::routeChanged));
    EXPECT_EQ(microphones.opened.size(), 2u);
}

// A format or route change reported by the stream after the start: the chosen device's own
// message, or the default route's, and no restart without echo cancellation to fall back to.
TEST_F(MicrophoneSourceTest, AFormatChangeWhileRunningEndsTheRunWithTheDevicesMessage)
{
    struct Case {
        std::optional<std::string> device;
        std::string_view message;
    };
    for (const Case& c : { Case { "usb-mic", microphoneText::selectedChanged },
             Case { std::nullopt, microphoneText::routeChanged } }) {
        SCOPED_TRACE(c.device.value_or("default input"));
        const auto source = make(/*echoCancellation=*/false, c.device);
        source->start(record());
        expectStarted();
        MicrophoneStreamRequest& request = microphones.opened.back()->request;
        clock.advance(0.2);
        // The change stops the attempt publishing at once, before main runs; the resulting failure
        // is read only after runAll.
        request.changed();
        EXPECT_FALSE(request.attempt->publishing());
        request.changed(); // decided once
        main.runAll();
        // The failure text depends only on whether a device was chosen: selectedChanged for a
        // chosen device, routeChanged for the default input.
        EXPECT_EQ(signals->take(), (Taken { std::string(c.message), {} }));
        source->stop([] {});
    }
}

TEST_F(MicrophoneSourceTest, StopWinsOverAPendingRestartAndAFailedReleaseIsFlagged)
{
    const auto source = make(/*echoCancellation=*/true);
    source->start(record());
    // The stream is set to fail its release, and the change queues a restart that the stop must
    // pre-empt.
    microphones.opened.back()->releases = false;
    clock.advance(0.2);
    microphones.opened.back()->request.changed();
    source->stop([] {});
    // Running main after the stop opens nothing and signals nothing, and the failed release is
    // recorded in microphoneDisposalFailed.
    main.runAll();
    EXPECT_EQ(microphones.opened.size(), 1u);
    EXPECT_EQ(signals->take(), Taken {});
    EXPECT_TRUE(authority->diagnostics().microphoneDisposalFailed.load());
}

// --- process source ---

class ProcessSourceTest : public SourceTest { };

TEST_F(ProcessSourceTest, RecordsTheProcessOrAllOutputAndRefusesOurOwnProcess)
{
    // The probe's own pid is refused before the factory makes any stream.
    AudioProcessSource own(probe.ownPid, pool, signals, streams, probe);
    own.start(record());
    expectFailed(meetingSourceText::ownProcess);
    EXPECT_TRUE(streams.made.empty());

    // Process 77 gets a stream scoped to that pid, with no notes.
    AudioProcessSource one(77, pool, signals, streams, probe);
    one.start(record());
    expectStarted();
    // The process engine ends the run when the output route changes.
    EXPECT_EQ(streams.made.back()->scope, (MeetingStreamScope { 77, MeetingRouteChange::endsRun }));
    EXPECT_EQ(signals->take(), Taken {});

    // Without a pid the stream covers all output, and the source posts a note saying so.
    AudioProcessSource all(std::nullopt, pool, signals, streams, probe);
    all.start(record());
    expectStarted();
    EXPECT_EQ(streams.made.back()->scope.processID, std::nullopt);
    EXPECT_EQ(signals->take().notes,
        std::vector<std::string> { std::string(meetingSourceText::allOutput) });
}

TEST_F(ProcessSourceTest, AFailedStartReleasesTheStreamAndFailuresAfterTheCutoffAreIgnored)
{
    // The factory's start failure becomes the start's message. The stream was already made, hence
    // a count of one.
    streams.startFailure = "Connecting failed.";
    {
        AudioProcessSource source(77, pool, signals, streams, probe);
        source.start(record());
        expectFailed("Connecting failed.");
        EXPECT_EQ(streams.made.size(), 1u);
    }
    streams.startFailure.reset();
    AudioProcessSource source(77, pool, signals, streams, probe);
    source.start(record());
    FakeMeetingStream* stream = streams.made.back();
    // A stream failure before the cutoff becomes the run's failure; after closeIntake the same
    // failure is dropped.
    stream->events.failed("The system output route changed.");
    EXPECT_EQ(signals->take().failure, "The system output route changed.");
    authority->closeIntake();
    stream->events.failed("The system output route changed.");
    EXPECT_EQ(signals->take(), Taken {});
    streams.stops = 0;
    // Calling stop twice stops the stream only once.
    source.stop([] {});
    source.stop([] {});
    EXPECT_EQ(streams.stops, 1);
}

// --- meeting source ---

class MeetingSourceTest : public SourceTest {
protected:
    // Process 77's identity: pid, executable path and a launch date of 5,000, which the relaunch
    // case changes.
    const AudioApplicationSelection meet { 77, "/usr/lib/meet/meet", 5'000 };

    MeetingSourceTest()
    {
        // By default both 77 and 88 run with known identities and only 77 has playback. Each case
        // therefore starts valid unless its before step breaks something.
        probe.running = { 77, 88 };
        probe.identities = { { 77, meet }, { 88, { 88, "/usr/bin/other", 6'000 } } };
        streams.playing = { 77 };
    }

    std::shared_ptr<PulseMeetingSource> make(std::optional<std::int32_t> processID,
        std::optional<AudioApplicationSelection> selection = std::nullopt)
    {
        return std::make_shared<PulseMeetingSource>(processID, pool, signals, std::move(selection),
            PulseMeetingSource::Ports { streams, probe, picker, gate, main, clock });
    }
};

TEST_F(MeetingSourceTest, RefusesAChoiceThatDoesNotFitTheScope)
{
    struct Case {
        std::string name;
        std::optional<std::int32_t> processID;
        std::optional<AudioApplicationSelection> selection;
        std::function<void()> before;
        std::string message;
    };
    // Each case gives a scope, an optional prior selection and a step that breaks one
    // precondition. Every case must fail with its text before a stream is made or the picker is
    // shown.
    const std::vector<Case> cases {
        { "selection without a process", std::nullopt, meet, [] {},
            std::string(meetingSourceText::mismatch) },
        { "selection of another process", 88, meet, [] {},
            std::string(meetingSourceText::mismatch) },
        { "application exited", 77, meet, [this] { probe.exit(77); },
            std::string(pickerText::exitedOrChanged) },
        { "application relaunched", 77, meet, [this] { probe.identities[77].launchDate = 9'000; },
            std::string(pickerText::exitedOrChanged) },
        { "no playback", 77, meet, [this] { streams.playing.clear(); },
            std::string(meetingSourceText::notFound) },
        { "all output refused", std::nullopt, std::nullopt, [this] { gate.allowed = false; },
            std::string(meetingSourceText::accessRefused) },
        { "picked process is our own", probe.ownPid, std::nullopt, [] {},
            std::string(pickerText::unavailable) },
        { "picked process is gone", 99, std::nullopt, [] {}, std::string(pickerText::unavailable) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        make(c.processID, c.selection)->start(record());
        expectFailed(c.message);
        EXPECT_TRUE(streams.made.empty());
        EXPECT_EQ(picker.presented, 0);
        // The before steps change the shared fakes, so every case restores them for the next one.
        probe.running = { 77, 88 };
        probe.identities[77] = meet;
        streams.playing = { 77 };
        gate.allowed = true;
    }
}

TEST_F(MeetingSourceTest, AllOutputAsksForAccessOnceAndRecordsTheDefaultOutput)
{
    // Access is refused at first but granted when asked. The all-output start must request it,
    // exactly once, and then go on.
    gate.allowed = false;
    gate.grantOnRequest = true;
    const auto source = make(std::nullopt);
    source->start(record());
    expectStarted();
    EXPECT_EQ(gate.requests, 1);
    ASSERT_EQ(streams.made.size(), 1u);
    EXPECT_EQ(streams.made[0]->scope.processID, std::nullopt);
    EXPECT_TRUE(streams.made[0]->events.deliversAudio());
    // Without a chosen process, a stream without playback is no news.
    streams.made[0]->events.inactive();
    EXPECT_EQ(signals->take(), Taken {});
}

TEST_F(MeetingSourceTest, AChosenApplicationDeliversOnlyAfterItWasCheckedAgainAfterTheStart)
{
    std::optional<bool> duringStart;
    streams.onStart = [&duringStart](FakeMeetingStream& stream) {
        // Records whether the stream delivered audio while starting. It must not, because delivery
        // waits for the source's recheck after the start.
        duringStart = stream.events.deliversAudio();
    };
    const auto source = make(77, meet);
    source->start(record());
    expectStarted();
    FakeMeetingStream& stream = *streams.made.back();
    // The application's playback is followed to whichever output the server moves it.
    EXPECT_EQ(stream.scope, (MeetingStreamScope { 77, MeetingRouteChange::followed }));
    EXPECT_EQ(duringStart, false);
    EXPECT_TRUE(stream.events.deliversAudio());

    // For a chosen application, losing and then regaining playback each post a note, in that
    // order.
    stream.events.inactive();
    stream.events.active();
    EXPECT_EQ(signals->take().notes,
        (std::vector<std::string> { std::string(meetingSourceText::noStream),
            std::string(meetingSourceText::streamBack) }));

    clock.advance(3);
    // The exit at clock 1,003 fails the run with exited, sets the cutoff to that time and stops
    // delivery.
    probe.exit(77);
    EXPECT_EQ(signals->take().failure, std::string(meetingSourceText::exited));
    EXPECT_EQ(authority->cutoff(), 1'003.0);
    EXPECT_FALSE(stream.events.deliversAudio());
    // A later failure of the same stream changes neither the failure nor the cutoff.
    clock.advance(1);
    stream.events.failed("stream gone");
    EXPECT_EQ(signals->take(), Taken {});
    EXPECT_EQ(authority->cutoff(), 1'003.0);
}

TEST_F(MeetingSourceTest, AnApplicationThatExitsAsTheStreamStartsEndsTheStart)
{
    // The application exits from inside the stream's start. The start ends with an error and the
    // exited failure is also posted.
    streams.onStart = [this](FakeMeetingStream&) { probe.exit(77); };
    const auto source = make(77, meet);
    source->start(record());
    ASSERT_TRUE(started && *started);
    EXPECT_EQ(streams.made.size(), 1u);
    EXPECT_EQ(signals->take().failure, std::string(meetingSourceText::exited));
}

TEST_F(MeetingSourceTest, ThePickerPassAcceptsOnlyTheChosenApplication)
{
    struct Case {
        std::string name;
        ContentPicker::Outcome outcome;
        std::optional<std::string> message; // nothing: started
        bool cancelled = false;
    };
    // An outcome carries a picked application or an error code; an empty outcome counts as a
    // cancel. A mismatch message names the process and path on each side, and an empty path is
    // written as unknown program.
    const std::vector<Case> cases {
        { "the chosen application", { PickedApplication { 77, "Meet", meet.executablePath }, {} },
            std::nullopt },
        { "another application", { PickedApplication { 88, "Other", "/usr/bin/other" }, {} },
            "Norvail's audio source selection did not match the selected meeting process. Capture "
            "did not start. Select that application and try again. You chose process 88 "
            "(/usr/bin/other); the meeting source is process 77 (/usr/lib/meet/meet)." },
        { "same process, other binary", { PickedApplication { 77, "Meet", "" }, {} },
            "Norvail's audio source selection did not match the selected meeting process. Capture "
            "did not start. Select that application and try again. You chose process 77 (unknown "
            "program); the meeting source is process 77 (/usr/lib/meet/meet)." },
        { "could not open", { std::nullopt, 5 },
            "Norvail's audio source picker could not open (code 5). Start again explicitly." },
        { "cancelled", {}, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        streams.made.clear();
        const auto source = make(77);
        // A pid without a prior selection opens the picker, so start does not call back until the
        // picker answers.
        source->start(record());
        EXPECT_FALSE(started);
        EXPECT_EQ(ApplicationPickerRequest::owner().has_value(), true);
        EXPECT_EQ(picker.chosen, 77); // the chooser opens on the application chosen before
        picker.answer(c.outcome);
        ASSERT_TRUE(started);
        if (c.cancelled) {
            ASSERT_TRUE(*started);
            EXPECT_EQ((*started)->kind(), AudioCaptureError::Kind::cancelled);
        } else if (c.message) {
            expectFailed(*c.message);
        } else {
            expectStarted();
            ASSERT_EQ(streams.made.size(), 1u);
            EXPECT_EQ(
                streams.made[0]->scope, (MeetingStreamScope { 77, MeetingRouteChange::followed }));
        }
        source->stop([] {});
        // Stop releases the picker's ownership along with its deadline, leaving nothing queued on
        // main.
        EXPECT_EQ(ApplicationPickerRequest::owner(), std::nullopt);
        EXPECT_EQ(main.waiting(), 0u); // the deadline went with the pass
    }
}

TEST_F(MeetingSourceTest, ThePickerTimesOutIsExclusiveAndGivesWayToStop)
{
    const auto first = make(77);
    first->start(record());
    // A second run's pass finds the chooser taken and leaves the first alone.
    std::optional<std::optional<AudioCaptureError>> second;
    // The second start fails at once with pending and leaves the first pass still waiting.
    make(77)->start([&second](std::optional<AudioCaptureError> e) { second = std::move(e); });
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->what(), std::string(pickerText::pending));
    EXPECT_FALSE(started);

    // The pass times out at 60 s: nothing happens after 59, and the timeout comes one second
    // later, dismissing the picker and freeing its ownership.
    main.advance(std::chrono::seconds(59));
    EXPECT_FALSE(started);
    main.advance(std::chrono::seconds(1));
    expectFailed(pickerText::timedOut);
    EXPECT_EQ(picker.dismissed, 1);
    EXPECT_EQ(ApplicationPickerRequest::owner(), std::nullopt);
    // An answer after the timeout makes no stream.
    picker.answer({ PickedApplication { 77, "Meet", meet.executablePath }, {} }); // too late
    EXPECT_TRUE(streams.made.empty());

    const auto stopped = make(77);
    stopped->start(record());
    // Stopping while the picker is open ends the start as cancelled and dismisses the picker, the
    // second dismissal in this test.
    stopped->stop([] {});
    ASSERT_TRUE(started && *started);
    EXPECT_EQ((*started)->kind(), AudioCaptureError::Kind::cancelled);
    EXPECT_EQ(picker.dismissed, 2);
    EXPECT_EQ(ApplicationPickerRequest::owner(), std::nullopt);
}

TEST_F(MeetingSourceTest, ARefusedStreamIsRetriedOnceWithTheSamePick)
{
    // With one refusal the retried stream starts; with two the retry fails too, and the start
    // fails with the stream's text. Either way two streams are made and one retried note is
    // posted, so there is a single retry.
    for (const int failures : { 1, 2 }) {
        SCOPED_TRACE(failures);
        streams.made.clear();
        streams.stops = 0;
        signals->take();
        int left = failures;
        // Marking "refused" as retryable lets a start that fails with it be retried with the same
        // pick.
        streams.retryable = { "refused" };
        streams.onStart = [&left](FakeMeetingStream& stream) {
            // The post-decrement refuses the first `failures` starts: with 1 only the first start,
            // with 2 both.
            stream.startFailure = left-- > 0 ? std::optional<std::string>("refused") : std::nullopt;
        };
        const auto source = make(77);
        source->start(record());
        picker.answer({ PickedApplication { 77, "Meet", meet.executablePath }, {} });
        ASSERT_EQ(streams.made.size(), 2u);
        EXPECT_EQ(streams.stops, failures); // every refused stream is released
        EXPECT_EQ(signals->take().notes,
            std::vector<std::string> { std::string(meetingSourceText::retried) });
        if (failures == 1)
            expectStarted();
        else
            expectFailed("refused");
        source->stop([] {});
        EXPECT_EQ(ApplicationPickerRequest::owner(), std::nullopt);
    }
}

} // namespace
} // namespace norvail
