#include "app/controllers/async/qt_main_executor.h"
#include "app/controllers/live_call/system_capture_adapter.h"
#include "app/shell/shell.h"
#include "app/values/workspace_page.h"
#include "tests/app/controllers/live_call/live_call_harness.h"
#include "tests/core/capture/capture_fixture.h"
#include "tests/support/fake_capture_ports.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/support/manual_executor.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvail {

namespace {

using namespace std::chrono_literals;

// The live call over the capture library's real adapter, its callbacks on the Qt main thread,
// with scripted sources and speech on a manual strand.
struct SystemCaptureRig {
    QtMainExecutor main;
    test::ManualExecutor strand;
    test::FakeSpeechEngine engine;
    test::FakeMicrophoneAccess access;
    test::FakeProcessProbe probe;
    test::FakeSources sources;
    std::shared_ptr<SystemCaptureAdapter> adapter;
    // Last, so that the controller and its adapter go before the ports they use.
    test::LiveCallHarness harness;

    SystemCaptureRig()
    {
        engine.localeEquivalents = { { "en-US", "en-US" } };
        harness.factory.makeAdapter = [this] {
            adapter = std::make_shared<SystemCaptureAdapter>(AudioCaptureAdapter::Ports {
                main, strand, harness.fixture.captureClock(), engine, access, probe, sources });
            return adapter;
        };
    }

    // Runs the strand, the model's workers and the main thread until all are idle.
    void settle()
    {
        for (int round = 0; round < 20; ++round) {
            const std::size_t ran = strand.runAll();
            harness.fixture.settle();
            if (ran == 0 && strand.queued() == 0)
                return;
        }
    }

    // One pump period of the capture run.
    void tick()
    {
        harness.fixture.captureClock().advance(0.01);
        strand.advance(10ms);
        settle();
    }

    void start(bool meeting, bool microphone)
    {
        auto& live = harness.live();
        CaptureConfiguration configuration = live.configuration();
        configuration.meeting = meeting;
        configuration.microphone = microphone;
        live.setConfiguration(configuration);
        live.setNoticeConfirmed(true);
        launch(live.start(harness.model()));
        settle();
    }

    // 10 ms of sound from `source` at the current time.
    void deliver(test::FakeSource& source)
    {
        test::Callback callback(test::floatMono(16'000), 160);
        callback.fill(0.1F);
        const double now = harness.fixture.captureClock().now();
        source.pool->copy(callback.list, callback.format, 160, now, now);
    }

    // The speech session that was fed audio.
    test::FakeSpeechSession* fedSession()
    {
        for (test::FakeSpeechSession* session : engine.live())
            if (!session->fed.empty())
                return session;
        return nullptr;
    }
};

} // namespace

class LiveCallSystemCaptureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theMainThreadExecutorRunsJobsInOrderAndHonoursCancellation();
    void aMeetingLineBecomesASavedSourceAndTheFinalPassEndsTheRun();
    void aSourceThatCannotStartEndsTheCallWithItsReason();
    void aPauseAbandonsTheRunAndResumeOpensANewOne();
    void quitDuringACallQuitsOnlyOnceTheCallIsPaused();
    void aPauseWhileCaptureStartsLeavesNoRunBehind();
};

void LiveCallSystemCaptureTest::theMainThreadExecutorRunsJobsInOrderAndHonoursCancellation()
{
    QtMainExecutor executor;
    std::vector<std::string> ran;
    CancelToken cancelled;
    cancelled.cancel();
    // Started before the delayed job is posted: a loaded machine can only make it run later.
    QElapsedTimer waited;
    waited.start();
    qint64 ranLateAfter = -1;
    executor.postAfter(
        30ms,
        [&ran, &waited, &ranLateAfter] {
            ranLateAfter = waited.elapsed();
            ran.push_back("late");
        },
        CancelToken());
    executor.postAfter(
        1ms, [&ran] { ran.push_back("cancelled"); }, cancelled);
    CancelToken later;
    executor.postAfter(
        5ms, [&ran] { ran.push_back("cancelled while waiting"); }, later);
    // From another thread, as the capture run's strand posts.
    std::thread poster([&executor, &ran] {
        for (int i = 0; i < 3; ++i)
            executor.post([&ran, i] { ran.push_back(std::to_string(i)); });
    });
    poster.join();
    QVERIFY(ran.empty()); // nothing runs before the event loop does
    QCoreApplication::processEvents();
    later.cancel();
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), std::size_t(4), 30'000);
    QVERIFY2(ranLateAfter >= 30, std::to_string(ranLateAfter).c_str());
    QCOMPARE(ran, (std::vector<std::string> { "0", "1", "2", "late" }));

    // Jobs still queued when the executor goes are dropped.
    bool dropped = true;
    {
        QtMainExecutor gone;
        gone.post([&dropped] { dropped = false; });
    }
    QCoreApplication::processEvents();
    QVERIFY(dropped);
}

void LiveCallSystemCaptureTest::aMeetingLineBecomesASavedSourceAndTheFinalPassEndsTheRun()
{
    SystemCaptureRig rig;
    rig.start(/*meeting=*/true, /*microphone=*/false);
    auto& live = rig.harness.live();
    QVERIFY(live.running());
    QCOMPARE(live.status(), std::string("Listening · local speech and coaching only"));
    QVERIFY(rig.adapter && rig.adapter->hasSession());
    test::FakeSource* meeting = rig.sources.find("meeting");
    QVERIFY(meeting);

    rig.deliver(*meeting);
    rig.tick();
    test::FakeSpeechSession* session = rig.fedSession();
    QVERIFY(session);
    session->emit({ "we answer every request by hand today", true, Ticks::make(0, 16'000),
        Ticks::make(160, 16'000) });
    rig.settle();
    const std::vector<Source> lines = rig.harness.lines(Channel::meeting);
    QCOMPARE(lines.size(), std::size_t(1));
    QCOMPARE(lines[0].text, std::string("we answer every request by hand today"));
    QCOMPARE(lines[0].channel, Channel::meeting);

    // The final pass: the decoder finishes what it holds, the run ends, the call is saved.
    launch(live.end(RunEnding::finalize));
    rig.settle();
    QVERIFY(live.ending());
    for (test::FakeSpeechSession* made : rig.engine.live())
        if (made->finalizeDone)
            std::exchange(made->finalizeDone, nullptr)(std::nullopt);
    rig.settle();
    QVERIFY(!live.engaged());
    QVERIFY(!rig.adapter->hasSession());
    QCOMPARE(meeting->stops, 1);
    QVERIFY(rig.harness.sessions().back().endedAt.has_value());
    QCOMPARE(rig.harness.model().page(), WorkspacePage::afterCall);
}

void LiveCallSystemCaptureTest::aSourceThatCannotStartEndsTheCallWithItsReason()
{
    SystemCaptureRig rig;
    rig.sources.setUp["microphone"] = [](test::FakeSource& source) {
        source.startFailure = "The audio server is unavailable: Connection refused";
    };
    rig.start(/*meeting=*/true, /*microphone=*/true);
    auto& live = rig.harness.live();
    QCOMPARE(live.status(),
        std::string(
            "Could not start capture: The audio server is unavailable: Connection refused"));
    QVERIFY(!live.engaged());
    QVERIFY(!live.running());
    QCOMPARE(rig.harness.model().page(), WorkspacePage::live);
    QVERIFY(!rig.adapter->hasSession());
    // Both sources were stopped, the meeting first.
    QCOMPARE(rig.sources.find("meeting")->stops, 1);
    QCOMPARE(rig.sources.find("microphone")->stops, 1);
}

void LiveCallSystemCaptureTest::aPauseAbandonsTheRunAndResumeOpensANewOne()
{
    SystemCaptureRig rig;
    rig.start(/*meeting=*/false, /*microphone=*/true);
    auto& live = rig.harness.live();
    QVERIFY(live.running());
    launch(live.pause());
    rig.settle();
    QVERIFY(live.paused());
    QVERIFY(!rig.adapter->hasSession());
    QCOMPARE(rig.sources.made.size(), std::size_t(1));
    QCOMPARE(rig.sources.made[0]->stops, 1);

    launch(live.resume());
    rig.settle();
    QVERIFY(live.running());
    QVERIFY(!live.paused());
    QVERIFY(rig.adapter->hasSession());
    QCOMPARE(rig.sources.made.size(), std::size_t(2));
    // The same call, one session.
    QCOMPARE(rig.harness.sessions().size(), std::size_t(1));
}

void LiveCallSystemCaptureTest::quitDuringACallQuitsOnlyOnceTheCallIsPaused()
{
    SystemCaptureRig rig;
    rig.start(/*meeting=*/true, /*microphone=*/true);
    auto& live = rig.harness.live();
    QVERIFY(live.running());
    struct AtQuit {
        bool paused, capturing;
        std::size_t sourcesStopped;
    };
    std::vector<AtQuit> quits;
    Shell shell(
        rig.harness.model(), [] { return new QMainWindow; },
        [&] {
            std::size_t stopped = 0;
            for (const auto& source : rig.sources.made)
                stopped += source->stops > 0 ? 1 : 0;
            quits.push_back({ live.paused(), rig.adapter->hasSession(), stopped });
        },
        [] { return false; });
    shell.quitNorvail();
    QVERIFY(quits.empty()); // never at once while a call runs
    rig.settle();
    QCOMPARE(quits.size(), std::size_t(1));
    QVERIFY(quits[0].paused);
    QVERIFY(!quits[0].capturing);
    QCOMPARE(quits[0].sourcesStopped, std::size_t(2));
    // The call is off the record in the store too.
    QCOMPARE(rig.harness.state()->phase, ProcessingPhase::paused);
}

void LiveCallSystemCaptureTest::aPauseWhileCaptureStartsLeavesNoRunBehind()
{
    SystemCaptureRig rig;
    rig.sources.setUp["meeting"] = [](test::FakeSource& source) { source.holdStart = true; };
    rig.start(/*meeting=*/true, /*microphone=*/false);
    auto& live = rig.harness.live();
    QVERIFY(live.preparing());
    test::FakeSource* meeting = rig.sources.find("meeting");
    QVERIFY(meeting && meeting->pendingStart);
    launch(live.pause());
    rig.settle();
    // The source answers late: the abandoned start ends without a run or a consumer.
    meeting->releaseStart();
    rig.settle();
    QVERIFY(live.paused());
    QVERIFY(!live.running());
    QVERIFY(!rig.adapter->hasSession());
    QCOMPARE(meeting->stops, 1);
    QVERIFY(rig.harness.lines(Channel::meeting).empty());
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::LiveCallSystemCaptureTest);
#include "live_call_system_capture_test.moc"
