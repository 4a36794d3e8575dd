/*
 * Drives the live-call controller through pause, resume and every kind of call ending, using a
 * fresh LiveCallHarness per test. Each test starts a call (local, or cloud when built with
 * cloudReady), pushes capture events, and runs the controller's coroutines with fixture.run,
 * settle, spin or launchHeld. It then checks the controller's flags and status text, the saved
 * session and opportunity state, and what the harness's capture, AI, diagnostics and draft objects
 * recorded. Time only moves through the harness scheduler's advance, so holds and deadlines fire
 * at exact points.
 */
#include "app/values/workspace_page.h"
#include "tests/app/controllers/live_call/live_call_harness.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace norvail {

using test::LiveCallHarness;
using test::ManualExecutor;
using test::partial;
using test::transcript;

namespace {

// Status shown once a pause completes; when capture reports a warning, it is appended after a
// single space (see theMicrophoneWarningJoinsTheShownError).
constexpr const char* offRecord = "Off record · capture and cloud processing stopped";
// Status after every completed end in these tests: cloud or local, finalizing or abandoning, and
// also when the opportunity is no longer open.
constexpr const char* ended = "Call ended · review observations and recap";

// Options for tests that start with cloud=true, so authorizations, cloud final passes and recap
// drafts are reachable.
LiveCallHarness::Options cloudReady()
{
    return LiveCallHarness::Options { .cloudReady = true };
}

// Snapshot with only the consumer drop counter set, so a test can check that the report taken at
// pause or end carries exactly this value.
CaptureDiagnosticsSnapshot snapshotWithDrops(std::int64_t dropped)
{
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.eventsDroppedByConsumer = dropped;
    return snapshot;
}

} // namespace

// QtTest runs each private slot as a test; every _data slot supplies the rows for the slot of the
// same name without the suffix.
class LiveCallEndingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pauseStopsEverythingAtOnce();
    void aSecondPauseWaitsForTheFirst();
    void resumeRefusals_data();
    void resumeRefusals();
    void resumeAuthorizesTheCallSoFarAndUsesANewMicrophone();
    void aFinalizingCloudEnd();
    void aLocalEndStartsNoDraft();
    void endingAPausedCallSkipsTheFinalPass();
    void aCaptureFailureEndsTheCallWithOneSentence();
    void endPressedTwiceSendsNothingTwice();
    void theDeadlineTakesAStuckFinalizationOffTheRecord();
    void endDuringAPauseIsAbandoningAndAppendsNoWarning();
    void theMicrophoneWarningJoinsTheShownError();
    void heldLinesCutShortAreTestedAgain_data();
    void heldLinesCutShortAreTestedAgain();
    void aCallWhoseOpportunityIsNoLongerOpenEndsWithoutCommands();
    void aFailedStartSaveUnderAnEndStillSendsTheClosingCommands();
    void askNowWhilePausedResumes();
    void aWholeCall();
};

// One pause must clear the live partial and meters, cancel provider work, stop capture without
// finalizing and file one diagnostics report, all in a single run.
void LiveCallEndingTest::pauseStopsEverythingAtOnce()
{
    LiveCallHarness harness(cloudReady());
    harness.start(/*cloud=*/true);
    auto& live = harness.live();
    auto& capture = harness.capture();
    // Set before the pause so the one diagnostics report filed at pause carries 3 drops.
    capture.setSnapshot(snapshotWithDrops(3));
    // A clean microphone line that stays on hold, a meeting partial and nonzero meters: each gives
    // the pause something visible to clear.
    capture.push(transcript("Our intake takes three days now", Channel::microphone, 990, 992));
    capture.push(partial("and then", Channel::meeting));
    capture.push(CaptureEvent { CaptureEvent::Meters { 0.3, 0.6 } });
    harness.fixture.settle();
    // Precondition: a partial is showing, otherwise the empty check after the pause would prove
    // nothing.
    QVERIFY(!live.partial().empty());
    // Baseline, so the check after the pause counts only the one cancel the pause itself makes.
    const int cancels = harness.ai().cancels;

    harness.fixture.run(live.pause());
    QCOMPARE(live.status(), std::string(offRecord));
    QVERIFY(live.paused() && live.engaged() && !live.running() && !live.pausePending());
    QVERIFY(live.partial().empty());
    QCOMPARE(live.microphoneLevel(), 0.0);
    QCOMPARE(live.meetingLevel(), 0.0);
    QCOMPARE(harness.ai().cancels, cancels + 1);
    QCOMPARE(harness.state()->phase, ProcessingPhase::paused);
    // One stop with false; a finalizing end records true instead (see aFinalizingCloudEnd).
    QCOMPARE(harness.capture().stops(), std::vector<bool> { false });
    QCOMPARE(harness.diagnostics().reports.size(), std::size_t { 1 });
    QCOMPARE(harness.diagnostics().reports[0].sessionID, *live.activeSessionID());
    QCOMPARE(harness.diagnostics().reports[0].snapshot.eventsDroppedByConsumer, std::int64_t { 3 });

    // The dropped hold never reaches the provider, however long the pause lasts.
    harness.fixture.scheduler().advance(5);
    harness.fixture.settle();
    QVERIFY(harness.ai().enqueued.empty());
    // probableEcho is compared with != true so both an unset and a false flag pass; the pause must
    // not mark the held line as an echo.
    QVERIFY(harness.lines(Channel::microphone).at(0).probableEcho != true);
}

// Two pauses launched back to back share one stop: neither finishes before the first one's work
// completes, and capture is stopped and invalidated once.
void LiveCallEndingTest::aSecondPauseWaitsForTheFirst()
{
    LiveCallHarness harness;
    harness.start();
    auto& live = harness.live();
    bool firstDone = false;
    bool secondDone = false;
    QCoro::connect(live.pause(), &live, [&] { firstDone = true; });
    QCoro::connect(live.pause(), &live, [&] { secondDone = true; });
    // After spin the first pause is still pending and neither continuation has run; only settle
    // lets both complete.
    harness.spin();
    QVERIFY(live.pausePending());
    QVERIFY(!firstDone && !secondDone);
    harness.fixture.settle();
    QVERIFY(firstDone && secondDone);
    // A single stop and a single invalidation show that the second pause joined the first instead
    // of stopping again.
    QCOMPARE(harness.capture().stops().size(), std::size_t { 1 });
    QCOMPARE(harness.capture().invalidations(), 1);
}

// Each row names a situation that resumeRefusals sets up after pausing, and the exact status a
// refused resume must show.
void LiveCallEndingTest::resumeRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("status");
    QTest::newRow("another session is newest")
        << "newer session"
        << "No saved call session is available. End this session and start again explicitly.";
    QTest::newRow("rates expired")
        << "expired"
        << "Cloud coaching needs a saved Claude key and current rates. End the call, update "
           "provider settings, then start a new call.";
    QTest::newRow("engine refuses")
        << "refused"
        << "Could not resume processing. Capture did not restart; resume again "
           "explicitly.";
}

// Whatever refuses the resume, the call must stay paused and not preparing, with no new capture
// start and no new authorization.
void LiveCallEndingTest::resumeRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, status);
    LiveCallHarness harness(cloudReady());
    auto& live = harness.live();
    auto& model = harness.model();
    harness.start(/*cloud=*/true);
    harness.fixture.run(live.pause());
    if (situation == "newer session") {
        // A copy of the current session under a new id, sent as a Session command, makes another
        // session the newest.
        CallSession other = harness.sessions().back();
        other.id = "ANOTHER-SESSION";
        QVERIFY(harness.fixture.run(model.send(commands::Session { other })));
    }
    if (situation == "expired") {
        UsagePolicy policy = harness.ai().policy();
        // Setting rateValidUntil one unit before the wall clock's now makes the current rates
        // already expired.
        policy.rateValidUntil = harness.fixture.wallClock().now() - 1;
        harness.ai().setPolicy(policy);
    }
    if (situation == "refused")
        QVERIFY(harness.fixture.run(model.send(commands::Stop {})));
    // Baselines taken after setup, so only work the resume itself starts would change them.
    const std::size_t starts = harness.capture().starts().size();
    const std::size_t authorizations = harness.ai().authorizations.size();

    harness.fixture.run(live.resume());
    QCOMPARE(QString::fromStdString(live.status()), status);
    QVERIFY(live.paused());
    QVERIFY(!live.preparing());
    QCOMPARE(harness.capture().starts().size(), starts);
    QCOMPARE(harness.ai().authorizations.size(), authorizations);
    harness.fixture.settle();
}

// A resume keeps the same session and adapter, restarts capture with the newly selected
// microphone, and authorizes the lines heard so far except the echo.
void LiveCallEndingTest::resumeAuthorizesTheCallSoFarAndUsesANewMicrophone()
{
    LiveCallHarness harness(cloudReady());
    auto& live = harness.live();
    auto& capture = harness.capture();
    harness.start(/*cloud=*/true);
    const std::string sessionID = *live.activeSessionID();
    // The lead on the meeting channel and its repeat on the microphone 0.1 later; the repeat is
    // the echo, the third line is clean.
    capture.push(transcript(test::leadWords, Channel::meeting, 990, 993));
    capture.push(transcript(test::leadWords, Channel::microphone, 990.1, 993.2));
    capture.push(transcript("Our intake takes three days now", Channel::microphone, 994, 996));
    harness.fixture.settle();
    // Advancing 1.2 ends the hold on the clean microphone line before the pause.
    harness.fixture.scheduler().advance(1.2);
    harness.fixture.settle();
    harness.fixture.run(live.pause());

    live.selectMicrophone("HEADSET");
    harness.fixture.run(live.resume());
    QVERIFY(live.running() && !live.paused());
    QCOMPARE(live.activeSessionID(), std::optional<std::string>(sessionID));
    QCOMPARE(harness.sessions().size(), std::size_t { 1 });
    QCOMPARE(harness.state()->phase, ProcessingPhase::active);
    QCOMPARE(harness.capture().starts().size(), std::size_t { 2 });
    QCOMPARE(harness.capture().starts().back().microphoneDeviceUID,
        std::optional<std::string>("HEADSET"));
    // One adapter in total: resume reuses the call's adapter rather than making a new one.
    QCOMPARE(harness.factory.adaptersMade, 1);
    const auto& authorization = harness.ai().authorizations.back();
    QCOMPARE(authorization.sessionID, sessionID);
    // The authorization covers the meeting lead and the clean microphone line; the microphone
    // repeat of the lead is absent.
    QCOMPARE(authorization.ids,
        (std::set<std::string> { harness.lines(Channel::meeting).at(0).id,
            harness.line("Our intake takes three days now").id }));
}

void LiveCallEndingTest::aFinalizingCloudEnd()
{
    LiveCallHarness harness(cloudReady());
    auto& live = harness.live();
    auto& capture = harness.capture();
    harness.start(/*cloud=*/true);
    const std::string sessionID = *live.activeSessionID();
    // The cutoff capture reports at stop, later expected as the session's cutoffUptime.
    capture.setCutoff(1000.5);
    capture.setSnapshot(snapshotWithDrops(0));
    // A clean microphone line still on hold when End is pressed, and a final meeting line that
    // only the finalizing stop delivers.
    capture.push(transcript("I will check the forms myself", Channel::microphone, 995, 997));
    harness.fixture.settle();
    // The clean microphone line is still on hold, so nothing is queued before End.
    QVERIFY(harness.ai().enqueued.empty());
    // Lines that the capture delivers only when stopped with finalize.
    capture.finalLines({ transcript("And the last thing", Channel::meeting, 998, 1000) });
    // Cleared so the order check below sees only what the end writes to the journal.
    harness.journal.clear();

    harness.fixture.run(live.end(RunEnding::finalize));
    const std::string held = harness.line("I will check the forms myself").id;
    const std::string finalLine = harness.line("And the last thing").id;
    // The final line releases the held one at once; both are queued before the final pass.
    QCOMPARE(harness.ai().enqueued, (std::vector<std::string> { held, finalLine }));
    QCOMPARE(harness.ai().finalizations, std::vector<double> { 20 });
    const auto finalPass = std::ranges::find(harness.journal, "finalize");
    QVERIFY(finalPass != harness.journal.end());
    // Both enqueues must appear in the journal before the first finalize entry.
    QVERIFY(std::count(harness.journal.begin(), finalPass, "enqueue") == 2);
    // The finalizing end acquires the stop once and records one finalizing stop.
    QCOMPARE(capture.stopAcquisitions(), 1);
    QCOMPARE(capture.stops(), std::vector<bool> { true });

    const CallSession session = harness.sessions().back();
    QCOMPARE(session.id, sessionID);
    QVERIFY(session.endedAt.has_value());
    QCOMPARE(session.cutoffUptime, std::optional<double>(1000.5));
    QVERIFY(session.timing.has_value());
    QVERIFY(std::ranges::any_of(*session.timing,
        [](const TimingSample& s) { return s.metric == "Speech end → final text"; }));
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QCOMPARE(harness.drafts().started.size(), std::size_t { 1 });
    QCOMPARE(harness.drafts().started[0].sessionID, sessionID);
    QCOMPARE(live.status(), std::string(ended));
    QCOMPARE(harness.model().page(), WorkspacePage::afterCall);
    // After the end, engagement, the ending flag, cloud use and the notice confirmation are all
    // cleared.
    QVERIFY(!live.engaged() && !live.ending() && !live.cloudEnabled() && !live.noticeConfirmed());
    QCOMPARE(harness.diagnostics().reports.size(), std::size_t { 1 });
    QCOMPARE(harness.diagnostics().reports[0].sessionID, sessionID);
}

// Without cloud the final pass still runs once, but no recap scope is requested and no draft
// starts.
void LiveCallEndingTest::aLocalEndStartsNoDraft()
{
    LiveCallHarness harness;
    harness.start();
    harness.capture().push(
        transcript("Our intake takes three days now", Channel::meeting, 990, 992));
    harness.fixture.settle();
    harness.fixture.run(harness.live().end(RunEnding::finalize));
    QCOMPARE(harness.ai().finalizations, std::vector<double> { 20 });
    QVERIFY(harness.drafts().scopeRequests.empty());
    QVERIFY(harness.drafts().started.empty());
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QCOMPARE(harness.model().page(), WorkspacePage::afterCall);
    QCOMPARE(harness.live().status(), std::string(ended));
}

// A paused call has no capture to finalize: the end makes no final pass, takes no stop acquisition
// and starts no draft, yet still stops processing and stamps endedAt.
void LiveCallEndingTest::endingAPausedCallSkipsTheFinalPass()
{
    LiveCallHarness harness(cloudReady());
    harness.start(/*cloud=*/true);
    harness.fixture.run(harness.live().pause());
    harness.fixture.run(harness.live().end(RunEnding::finalize));
    QVERIFY(harness.ai().finalizations.empty());
    QVERIFY(harness.drafts().started.empty());
    QCOMPARE(harness.capture().stopAcquisitions(), 0);
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QCOMPARE(harness.model().page(), WorkspacePage::afterCall);
    QVERIFY(harness.sessions().back().endedAt.has_value());
}

// The failure that stopped capture is quoted in the closing status; its own period ends it.
void LiveCallEndingTest::aCaptureFailureEndsTheCallWithOneSentence()
{
    // Pairs of failure text and expected closing status: the first failure ends in a period and
    // gets no second one, the second has none and gets one added.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "The system output route changed. Capture stopped; confirm the selected meeting source "
          "and start again.",
            "Call ended with a capture/finalization issue: The system output route changed. "
            "Capture stopped; confirm the selected meeting source and start again. Review the "
            "saved sources and gaps." },
        { "meeting: local speech stopped",
            "Call ended with a capture/finalization issue: meeting: local speech stopped. Review "
            "the saved sources and gaps." },
    };
    for (const auto& [failure, status] : cases) {
        LiveCallHarness harness;
        harness.start();
        harness.capture().push(CaptureEvent { CaptureEvent::Failure { failure } });
        harness.fixture.settle();
        // A capture failure alone leaves the call paused before End is pressed.
        QVERIFY(harness.live().paused());
        harness.fixture.run(harness.live().end(RunEnding::finalize));
        QCOMPARE(harness.live().status(), status);
    }
}

// A second End while the first is still finalizing joins it: both finish together, with one final
// pass, one finalizing stop and one draft.
void LiveCallEndingTest::endPressedTwiceSendsNothingTwice()
{
    LiveCallHarness harness(cloudReady());
    harness.start(/*cloud=*/true);
    auto& live = harness.live();
    harness.capture().push(
        transcript("Our intake takes three days now", Channel::meeting, 990, 992));
    harness.fixture.settle();
    // Keeps the final pass open, so the second End arrives while the first is in progress.
    harness.ai().holdFinalize = true;
    bool firstDone = false;
    bool secondDone = false;
    QCoro::connect(live.end(RunEnding::finalize), &live, [&] { firstDone = true; });
    harness.fixture.settle();
    QVERIFY(live.ending());
    QCoro::connect(live.end(RunEnding::finalize), &live, [&] { secondDone = true; });
    harness.fixture.settle();
    // Neither end finishes while the final pass is held.
    QVERIFY(!firstDone && !secondDone);
    harness.ai().releaseFinalize();
    harness.fixture.settle();
    QVERIFY(firstDone && secondDone);
    QCOMPARE(harness.ai().finalizations.size(), std::size_t { 1 });
    QCOMPARE(harness.capture().stops(), std::vector<bool> { true });
    QCOMPARE(harness.drafts().started.size(), std::size_t { 1 });
    QVERIFY(!live.engaged() && !live.ending());
}

// With the final pass stuck, the end still completes 25 time units later, without a draft, with
// processing stopped, and with timings saved.
void LiveCallEndingTest::theDeadlineTakesAStuckFinalizationOffTheRecord()
{
    LiveCallHarness harness(cloudReady());
    harness.start(/*cloud=*/true);
    auto& live = harness.live();
    harness.ai().holdFinalize = true;
    bool done = false;
    QCoro::connect(live.end(RunEnding::finalize), &live, [&] { done = true; });
    harness.fixture.settle();
    QCOMPARE(live.status(), std::string("Preparing final transcript and recap…"));
    // 24.9 units is not yet the deadline; the next 0.1 reaches it.
    harness.fixture.scheduler().advance(24.9);
    harness.fixture.settle();
    QVERIFY(!done);
    harness.fixture.scheduler().advance(0.1);
    harness.fixture.settle();
    QVERIFY(done);
    QVERIFY(harness.drafts().started.empty());
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QVERIFY(!live.engaged());
    // Either closing status is accepted for a reached deadline.
    const std::vector<std::string> endings
        = { "Finalization timed out. Saved sources remain available for review.",
              "Call ended with a capture/finalization issue: Finalization deadline reached. Review "
              "the saved sources and gaps." };
    QVERIFY(std::ranges::find(endings, live.status()) != endings.end());
    QCOMPARE(harness.model().page(), WorkspacePage::afterCall);
    QVERIFY(harness.sessions().back().timing.has_value());
}

// An End launched while a pause is still pending abandons the call: no final pass, no stop
// acquisition, and the capture warning goes to the model error.
void LiveCallEndingTest::endDuringAPauseIsAbandoningAndAppendsNoWarning()
{
    LiveCallHarness harness;
    harness.start();
    auto& live = harness.live();
    // A warning capture reports when it stops, to trace where the controller shows it.
    harness.capture().setWarning("The microphone was kept.");
    harness.launchHeld(live.pause());
    QVERIFY(live.pausePending());
    harness.launchHeld(live.end(RunEnding::finalize));
    harness.fixture.settle();
    QVERIFY(harness.ai().finalizations.empty());
    QCOMPARE(harness.capture().stopAcquisitions(), 0);
    QVERIFY(!live.engaged());
    QCOMPARE(live.status(), std::string(ended));
    // The warning goes to the alert when the call closes, not into the pause status.
    QCOMPARE(harness.model().error(), std::optional<std::string>("The microphone was kept."));
}

// A capture warning shown after a pause is later joined to an error already on the model,
// separated by a blank line.
void LiveCallEndingTest::theMicrophoneWarningJoinsTheShownError()
{
    LiveCallHarness harness;
    harness.start();
    auto& live = harness.live();
    harness.capture().setWarning("The microphone was kept.");
    harness.fixture.run(live.pause());
    // During the pause the warning follows the off-record status after one space.
    QCOMPARE(live.status(), std::string(offRecord) + " The microphone was kept.");
    harness.model().setError(std::string("Earlier problem"));
    harness.fixture.run(live.end(RunEnding::finalize));
    QCOMPARE(harness.model().error(),
        std::optional<std::string>("Earlier problem\n\nThe microphone was kept."));
}

// false runs a pause and then a resume; true runs an abandoning end with RunEnding::discard.
void LiveCallEndingTest::heldLinesCutShortAreTestedAgain_data()
{
    QTest::addColumn<bool>("ending");
    QTest::newRow("pause, then resume") << false;
    QTest::newRow("abandoning end") << true;
}

// A microphone line whose hold is cut short by a pause or an abandoning end must still be tested
// against the meeting line it repeats once that line is saved, and never be queued.
void LiveCallEndingTest::heldLinesCutShortAreTestedAgain()
{
    QFETCH(bool, ending);
    LiveCallHarness harness(cloudReady());
    auto& live = harness.live();
    auto& capture = harness.capture();
    harness.start(/*cloud=*/true);
    // A microphone line saved clean and held…
    capture.push(transcript(test::leadWords, Channel::microphone, 990.2, 993.2));
    harness.fixture.settle();
    const std::string repeat = harness.line(test::leadWords).id;
    // …the meeting line it repeats is being saved when the consultant pauses or leaves, so its
    // marking comes too late and the hold is cut short.
    capture.push(transcript(test::leadWords, Channel::meeting, 990, 993.4));
    // spin leaves the meeting line's save in flight when the pause or end is launched.
    harness.spin();
    harness.launchHeld(ending ? live.end(RunEnding::discard) : live.pause());
    harness.fixture.settle();
    if (!ending) {
        // Right after the pause the held line is not yet marked; it becomes an echo only once the
        // meeting line's save completes.
        QVERIFY(!harness.lines(Channel::microphone).at(0).isProbableEcho());
        harness.fixture.run(live.resume());
        QVERIFY(live.running());
        // The resume's authorization already leaves out the repeat.
        QVERIFY(!harness.ai().authorizations.back().ids.contains(repeat));
    }
    QCOMPARE(live.engaged(), !ending);
    QVERIFY(harness.lines(Channel::microphone).at(0).isProbableEcho());
    // In both rows exactly one echo line is counted and the repeat never reaches the provider
    // queue.
    QCOMPARE(live.echoLines(), std::int64_t { 1 });
    QVERIFY(std::ranges::find(harness.ai().enqueued, repeat) == harness.ai().enqueued.end());
}

// A call whose start only gets its answer after another opportunity has opened is ended with no
// commands: that opportunity's phase, generation, page and sessions stay as they were.
void LiveCallEndingTest::aCallWhoseOpportunityIsNoLongerOpenEndsWithoutCommands()
{
    LiveCallHarness harness;
    auto& live = harness.live();
    auto& model = harness.model();
    // The first opportunity's id, compared later to prove the switch happened.
    const std::string first = harness.state()->id;
    // The consultant starts a call while another opportunity is being opened: the start's
    // save answers only after the switch, so it neither clears nor runs the call.
    harness.fixture.separateOpenings();
    // The first opportunity's store executor, stepped by hand below while the second opportunity
    // opens.
    ManualExecutor& firstStore = harness.fixture.executor();
    harness.launchHeld(model.createOpportunity("Beta", "Second", Language::english));
    live.setNoticeConfirmed(true);
    harness.launchHeld(live.start(model));
    QVERIFY(live.startupPending());
    for (int step = 0; step < 3; ++step) {
        // The closing stop, the call's start, then the stop's answer reopens the workspace.
        QVERIFY(firstStore.runNext());
        harness.spin();
    }
    // First drain every executor except the first store, then everything left.
    harness.fixture.settle(
        [&](const ManualExecutor& executor) { return &executor != &firstStore; });
    harness.fixture.settle();
    const std::string second = harness.state()->id;
    QVERIFY(second != first);
    QVERIFY(live.engaged());
    // Snapshot of state and page, so the checks below prove the end changed nothing.
    const OpportunityState before = *harness.state();
    const WorkspacePage page = model.page();

    harness.fixture.run(live.end(RunEnding::finalize));
    QVERIFY(!live.engaged() && !live.preparing() && !live.ending());
    QCOMPARE(live.status(), std::string(ended));
    // The open opportunity has no session from the dropped call, whether sessions is unset or
    // empty.
    QVERIFY(!harness.state()->sessions || harness.state()->sessions->empty());
    QCOMPARE(harness.state()->phase, before.phase);
    QCOMPARE(harness.state()->generation, before.generation);
    QCOMPARE(model.page(), page);
    QVERIFY(harness.ai().finalizations.empty());

    // The next call starts normally in the open opportunity.
    harness.start();
    QVERIFY(live.running());
    QCOMPARE(harness.sessions().size(), std::size_t { 1 });
}

// A start whose save is refused, with an End queued behind it, still gets the closing commands:
// the one session is stamped, its timings saved and processing stopped, while capture never
// starts.
void LiveCallEndingTest::aFailedStartSaveUnderAnEndStillSendsTheClosingCommands()
{
    LiveCallHarness harness;
    auto& live = harness.live();
    // An EndCall sent before the start, so the start's save is refused.
    QVERIFY(harness.fixture.run(harness.model().send(commands::EndCall {})));
    live.setNoticeConfirmed(true);
    // Both are launched held, so the end is queued while the start is still pending.
    harness.launchHeld(live.start(harness.model()));
    harness.launchHeld(live.end(RunEnding::finalize));
    harness.fixture.settle();
    // The refused start changed nothing of its own; the end still stamped the session, stopped
    // processing and saved the timings.
    QVERIFY(!live.engaged());
    QCOMPARE(live.status(), std::string(ended));
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QCOMPARE(harness.sessions().size(), std::size_t { 1 });
    QVERIFY(harness.sessions()[0].endedAt.has_value());
    QVERIFY(harness.sessions()[0].timing.has_value());
    QVERIFY(harness.capture().starts().empty());
}

// Asking the model to begin while the call is paused resumes it and starts capture a second time.
void LiveCallEndingTest::askNowWhilePausedResumes()
{
    LiveCallHarness harness;
    harness.start();
    harness.fixture.run(harness.live().pause());
    harness.fixture.run(harness.model().begin());
    QVERIFY(harness.live().running() && !harness.live().paused());
    QCOMPARE(harness.capture().starts().size(), std::size_t { 2 });
}

// One cloud call from start to end, with an echo, a held line, a pause and resume, and a final
// pass, saved as a single session.
void LiveCallEndingTest::aWholeCall()
{
    LiveCallHarness harness(cloudReady());
    auto& live = harness.live();
    auto& capture = harness.capture();
    auto& scheduler = harness.fixture.scheduler();
    // The selected process name becomes the first half of the session's source description,
    // "Confera + microphone".
    live.setSelectedProcessName("Confera");
    harness.start(/*cloud=*/true);
    const std::string sessionID = *live.activeSessionID();

    // Both channels, a repeat of the lead flagged at once, a clean line held and then queued.
    capture.push({ transcript(test::leadWords, Channel::meeting, 990, 993),
        transcript(test::leadWords, Channel::microphone, 990.1, 993.3),
        transcript("Our intake takes three days now", Channel::microphone, 994, 996) });
    harness.fixture.settle();
    scheduler.advance(1.2);
    harness.fixture.settle();
    QCOMPARE(live.echoLines(), std::int64_t { 1 });
    // Two lines are queued, the meeting lead and the clean microphone line; the echo is not.
    QCOMPARE(harness.ai().enqueued.size(), std::size_t { 2 });

    // Off the record and back, as the same call.
    harness.fixture.run(live.pause());
    QCOMPARE(harness.state()->phase, ProcessingPhase::paused);
    harness.fixture.run(live.resume());
    QCOMPARE(live.activeSessionID(), std::optional<std::string>(sessionID));
    capture.push(transcript("Who signs off on new tools", Channel::meeting, 996.5, 997.5));
    harness.fixture.settle();

    // End with the final pass.
    capture.finalLines({ transcript("Usually the operations lead", Channel::meeting, 998, 999) });
    harness.fixture.run(live.end(RunEnding::finalize));
    QCOMPARE(harness.ai().finalizations.size(), std::size_t { 1 });
    const std::vector<CallSession> sessions = harness.sessions();
    QCOMPARE(sessions.size(), std::size_t { 1 });
    QCOMPARE(sessions[0].sourceDescription, std::string("Confera + microphone"));
    QVERIFY(sessions[0].endedAt && sessions[0].cutoffUptime && sessions[0].timing);
    QVERIFY(!sessions[0].timing->empty());
    // Meeting lines: the lead, the line after resume and the final line; microphone lines: the
    // repeat and the clean line.
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 3 });
    QCOMPARE(harness.lines(Channel::microphone).size(), std::size_t { 2 });
    QCOMPARE(harness.state()->phase, ProcessingPhase::stopped);
    QCOMPARE(harness.drafts().started.size(), std::size_t { 1 });
    QCOMPARE(harness.model().page(), WorkspacePage::afterCall);
    QCOMPARE(live.status(), std::string(ended));
}

} // namespace norvail

// Registers the class with the test registry; the moc include that follows is needed because
// Q_OBJECT is declared in this file.
NORVAIL_QT_TEST(norvail::LiveCallEndingTest);
#include "live_call_ending_test.moc"
