/*
 * Checks the call diagnostics controller over fake wall and uptime clocks, writing into a
 * temporary storage folder. Timing samples arrive directly through record or are derived when a
 * cue is displayed, and each accepted change emits changed, which the cases count with QSignalSpy.
 * A capture stop keeps the snapshot it is given and tries to write a JSON report under the
 * diagnostics folder. The cases check that report's name, permissions and content, and what is
 * still kept when writing fails. reset clears the in-memory state but leaves written files on
 * disk.
 */
#include "app/controllers/live_call/diagnostics_controller.h"
#include "tests/support/qt/qt_test_registry.h"

#include "tests/support/fake_clock.h"
#include "tests/support/temporary_folder.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace norvail {

namespace {

// 2026-03-14 09:30:00.9 UTC.
constexpr Date moment = 1'773'480'600.9 - unixEpochOffset;

// lstat reports a symlink's own mode rather than its target's. The 07777 mask keeps the setuid,
// setgid and sticky bits, so 0600 matches only when none of them is set.
unsigned modeOf(const std::filesystem::path& path)
{
    struct stat facts { };
    if (::lstat(path.c_str(), &facts) != 0)
        return 0;
    return facts.st_mode & 07777u;
}

// Reads the whole file; nlohmann's parse throws on empty or malformed text, so a missing file
// fails the case.
nlohmann::json readJSON(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// The controller over fixed clocks, writing into a temporary storage folder.
struct Rig {
    test::TemporaryFolder home;
    test::FakeWallClock wall { moment };
    // Uptime starts at 500, so a cue stamped 499.5 yields a 0.5-second sample.
    test::FakeCaptureClock uptime { 500.0 };
    std::filesystem::path storage = home.path() / "data" / "Norvail";
    // Makes the storage callback throw, which lets a case make the folder unavailable between
    // captures.
    bool storageMissing = false;
    CallDiagnosticsController diagnostics { DiagnosticsEnvironment {
        .wallClock = &wall, .captureClock = &uptime, .storageFolder = [this] {
            if (storageMissing)
                throw std::runtime_error("no storage folder");
            return storage;
        } } };
};

// Metric names in the order the controller holds its samples.
std::vector<std::string> metrics(const CallDiagnosticsController& diagnostics)
{
    std::vector<std::string> names;
    for (const TimingSample& sample : diagnostics.samples())
        names.push_back(sample.metric);
    return names;
}

} // namespace

class DiagnosticsControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void samplesAreBoundedAndOnlyFiniteAndNotNegative();
    void eachCueIsTimedOnceUntilTheNextReset();
    void aCaptureStopWritesAPrivateReportWithTimingsAndCounters();
    void aReportThatCannotBeWrittenKeepsTheSnapshot();
    void resetEmptiesEverythingButTheFiles();
};

void DiagnosticsControllerTest::samplesAreBoundedAndOnlyFiniteAndNotNegative()
{
    Rig rig;
    QSignalSpy changes(&rig.diagnostics, &DiagnosticsController::changed);
    // NaN, infinity and negative values are dropped without any change notification.
    rig.diagnostics.record("bad", std::numeric_limits<double>::quiet_NaN());
    rig.diagnostics.record("bad", std::numeric_limits<double>::infinity());
    rig.diagnostics.record("bad", -0.001);
    QCOMPARE(changes.count(), 0);
    // Zero is accepted, since only negative values are refused.
    rig.diagnostics.record("zero", 0);
    QCOMPARE(changes.count(), 1);
    // Together with the zero, this records 2,001 samples. Only 2,000 are kept, the oldest ("zero")
    // is evicted, and n1 becomes the front.
    for (int i = 1; i <= 2'000; ++i)
        rig.diagnostics.record("n" + std::to_string(i), i);
    const std::vector<TimingSample> samples = rig.diagnostics.samples();
    QCOMPARE(samples.size(), std::size_t { 2'000 });
    QCOMPARE(samples.front().metric, std::string("n1"));
    QCOMPARE(samples.back().metric, std::string("n2000"));
    QCOMPARE(samples.back().seconds, 2'000.0);
    // Every accepted record notifies, even one that evicts an older sample.
    QCOMPARE(changes.count(), 2'001);
}

void DiagnosticsControllerTest::eachCueIsTimedOnceUntilTheNextReset()
{
    Rig rig;
    Cue cue;
    cue.id = "C-1";
    cue.candidateReadyUptime = 499.5;
    cue.inputEndUptime = 498.0;
    cue.inputFinalizedUptime = 499.0;
    // At uptime 500: 500 − 499.5 = 0.5, 500 − 498 = 2.0, and 500 − 499 = 1.0. The true flag adds
    // the quick-pick sample, also 1.0.
    rig.diagnostics.display(cue, true);
    QCOMPARE(rig.diagnostics.samples(),
        (std::vector<TimingSample> { { "Candidate → UI callback", 0.5 },
            { "Speech end → UI callback", 2.0 }, { "Final text → UI callback", 1.0 },
            { "Final text → quick pick shown", 1.0 } }));
    QVERIFY(rig.diagnostics.shown().contains("C-1"));

    // The same cue shown again is not timed again, whatever its uptimes say now.
    QSignalSpy changes(&rig.diagnostics, &DiagnosticsController::changed);
    rig.uptime.advance(10);
    rig.diagnostics.display(cue, false);
    QCOMPARE(rig.diagnostics.samples().size(), std::size_t { 4 });
    QCOMPARE(changes.count(), 0);

    // Without the final text's time neither final-text sample is taken; a time later than now
    // is dropped.
    Cue other;
    other.id = "C-2";
    // A candidate time one second ahead of now is dropped, and speech end 0.25 seconds ago is
    // kept, so one sample is added.
    other.candidateReadyUptime = rig.uptime.now() + 1;
    other.inputEndUptime = rig.uptime.now() - 0.25;
    rig.diagnostics.display(other, true);
    QCOMPARE(metrics(rig.diagnostics).back(), std::string("Speech end → UI callback"));
    QCOMPARE(rig.diagnostics.samples().size(), std::size_t { 5 });
    QCOMPARE(changes.count(), 1);

    rig.diagnostics.reset();
    // After reset, C-1 is timed again; with false, no quick-pick sample is taken.
    rig.diagnostics.display(cue, false);
    QCOMPARE(metrics(rig.diagnostics),
        (std::vector<std::string> {
            "Candidate → UI callback", "Speech end → UI callback", "Final text → UI callback" }));
}

void DiagnosticsControllerTest::aCaptureStopWritesAPrivateReportWithTimingsAndCounters()
{
    Rig rig;
    QSignalSpy changes(&rig.diagnostics, &DiagnosticsController::changed);
    // Without a snapshot (no capture ran) nothing is kept or written.
    rig.diagnostics.capture(nullptr, "S-1");
    QVERIFY(!rig.diagnostics.captureSnapshot());
    QVERIFY(!rig.diagnostics.captureReport());
    QVERIFY(!std::filesystem::exists(rig.storage));
    QCOMPARE(changes.count(), 0);

    rig.diagnostics.record("Speech end → final text", 0.5);
    rig.diagnostics.record("Local event → candidate", 0.125);
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.intakeOpen = false;
    snapshot.eventsDroppedByConsumer = 2;
    snapshot.microphone.callbacksReceived = 480;
    snapshot.microphone.finalsEmitted = 7;
    snapshot.meeting.callbacksReceived = 512;
    snapshot.meeting.poolDroppedFull = 3;
    // Three changes in all: two records and this capture.
    rig.diagnostics.capture(&snapshot, "S-1");

    const std::filesystem::path expected
        = rig.storage / "diagnostics" / "capture-S-1-1773480600.json";
    QCOMPARE(rig.diagnostics.captureReport(), std::optional(expected));
    QCOMPARE(rig.diagnostics.captureSnapshot(), std::optional(snapshot));
    QCOMPARE(changes.count(), 3);
    QCOMPARE(modeOf(expected), 0600u);
    QCOMPARE(modeOf(expected.parent_path()), 0700u);
    const nlohmann::json report = readJSON(expected);
    QCOMPARE(report["sessionID"].get<std::string>(), std::string("S-1"));
    QCOMPARE(report["savedAt"].get<std::string>(), std::string("2026-03-14T09:30:00Z"));
    QVERIFY(report["timing"] == nlohmann::json::parse(R"([
        { "metric": "Speech end → final text", "seconds": 0.5 },
        { "metric": "Local event → candidate", "seconds": 0.125 }])"));
    QCOMPARE(report["capture"]["eventsDroppedByConsumer"].get<int>(), 2);
    QCOMPARE(report["capture"]["microphone"]["callbacksReceived"].get<int>(), 480);
    QCOMPARE(report["capture"]["microphone"]["finalsEmitted"].get<int>(), 7);
    QCOMPARE(report["capture"]["meeting"]["channel"].get<std::string>(), std::string("meeting"));
    QCOMPARE(report["capture"]["meeting"]["poolDroppedFull"].get<int>(), 3);

    // A later stop of the same call writes one more report beside the first.
    rig.wall.advance(60);
    rig.diagnostics.record("Speech end → final text", 0.75);
    rig.diagnostics.capture(&snapshot, "S-1");
    const std::filesystem::path second
        = rig.storage / "diagnostics" / "capture-S-1-1773480660.json";
    QCOMPARE(rig.diagnostics.captureReport(), std::optional(second));
    QCOMPARE(readJSON(second)["timing"].size(), std::size_t { 3 });
    QVERIFY(std::filesystem::exists(expected));
}

void DiagnosticsControllerTest::aReportThatCannotBeWrittenKeepsTheSnapshot()
{
    Rig rig;
    CaptureDiagnosticsSnapshot snapshot;
    snapshot.meeting.callbacksReceived = 10;
    rig.diagnostics.capture(&snapshot, "S-1");
    QVERIFY(rig.diagnostics.captureReport());

    // No storage folder: the snapshot is still kept, the earlier report is no longer offered.
    rig.storageMissing = true;
    snapshot.meeting.callbacksReceived = 20;
    rig.diagnostics.capture(&snapshot, "S-1");
    QCOMPARE(rig.diagnostics.captureSnapshot(), std::optional(snapshot));
    QVERIFY(!rig.diagnostics.captureReport());

    // A value the report cannot hold, and a session id that cannot name a file.
    rig.storageMissing = false;
    // JSON cannot hold an infinite number, so no report is written for this snapshot.
    snapshot.microphone.finalLatencySeconds = { std::numeric_limits<double>::infinity() };
    rig.diagnostics.capture(&snapshot, "S-2");
    QVERIFY(!rig.diagnostics.captureReport());
    snapshot.microphone.finalLatencySeconds.clear();
    // A session id containing a parent-folder step is refused as a file name.
    rig.diagnostics.capture(&snapshot, "../S-3");
    QVERIFY(!rig.diagnostics.captureReport());
    QCOMPARE(rig.diagnostics.captureSnapshot(), std::optional(snapshot));
    // Only the first report was ever written to the diagnostics folder.
    QCOMPARE(std::distance(std::filesystem::directory_iterator(rig.storage / "diagnostics"),
                 std::filesystem::directory_iterator()),
        1);
}

void DiagnosticsControllerTest::resetEmptiesEverythingButTheFiles()
{
    Rig rig;
    Cue cue;
    cue.id = "C-1";
    cue.candidateReadyUptime = 499.0;
    // Uptime 500 − 499 gives one sample for this cue.
    rig.diagnostics.display(cue, false);
    CaptureDiagnosticsSnapshot snapshot;
    rig.diagnostics.capture(&snapshot, "S-1");
    const std::filesystem::path report = *rig.diagnostics.captureReport();

    QSignalSpy changes(&rig.diagnostics, &DiagnosticsController::changed);
    rig.diagnostics.reset();
    QVERIFY(rig.diagnostics.samples().empty());
    QVERIFY(rig.diagnostics.shown().empty());
    QVERIFY(!rig.diagnostics.captureSnapshot());
    QVERIFY(!rig.diagnostics.captureReport());
    // One notification for the whole reset, not one per cleared item.
    QCOMPARE(changes.count(), 1);
    QVERIFY(std::filesystem::exists(report));
    // Resetting what is already empty notifies nobody.
    rig.diagnostics.reset();
    QCOMPARE(changes.count(), 1);
}

} // namespace norvail

// Registers the test class with the project's Qt test runner.
NORVAIL_QT_TEST(norvail::DiagnosticsControllerTest);
#include "diagnostics_controller_test.moc"
