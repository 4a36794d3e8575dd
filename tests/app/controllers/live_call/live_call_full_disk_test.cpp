#include "tests/app/controllers/live_call/live_call_harness.h"
#include "tests/support/qt/qt_test_registry.h"

#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace norvail {

using test::LiveCallHarness;
using test::transcript;

namespace {

// Fills the file system of `file` with that one file, until it takes no more.
void fill(const std::filesystem::path& file)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::runtime_error("the filler could not be made");
    const std::vector<char> block(4096, 'f');
    while (::write(descriptor, block.data(), block.size()) > 0) { }
    const int error = errno;
    ::close(descriptor);
    if (error != ENOSPC)
        throw std::runtime_error("the filler stopped before the disk was full");
}

} // namespace

// A call whose data folder fills up, on a small file system of its own (the test command mounts
// it for this test where it runs as root).
class LiveCallFullDiskTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFullDiskTakesTheCallOffTheRecordUntilThereIsRoom();
};

void LiveCallFullDiskTest::aFullDiskTakesTheCallOffTheRecordUntilThereIsRoom()
{
    const char* disk = std::getenv("NORVAIL_SMALL_DISK");
    if (!disk)
        QSKIP("needs a small file system of its own (run by its ctest command as root)");
    LiveCallHarness harness;
    QVERIFY(harness.fixture.storageFolder().string().starts_with(disk));
    harness.start();
    auto& live = harness.live();
    auto& capture = harness.capture();
    capture.push(transcript("Saved while there was room", Channel::meeting, 990, 991));
    harness.fixture.settle();
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 1 });

    const std::filesystem::path filler = std::filesystem::path(disk) / "filler";
    fill(filler);
    capture.push(transcript("We lose about ten leads a week", Channel::meeting, 992, 994));
    capture.push(transcript("Never heard while off the record", Channel::meeting, 995, 996));
    harness.fixture.settle();

    const std::string full = "The disk is full, so nothing more can be saved.";
    QCOMPARE(live.status(), "Capture stopped: " + full + " The line just heard was not saved.");
    QVERIFY(live.paused() && !live.running() && live.engaged());
    QCOMPARE(harness.model().error(),
        std::optional<std::string>(
            "Change not applied: The disk is full, so nothing more can be saved. Review "
            "the current sources and try again."));
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 1 });

    // With room again, Resume reopens capture and lines are kept again.
    std::filesystem::remove(filler);
    harness.fixture.run(live.resume());
    QVERIFY(live.running() && !live.paused());
    capture.push(transcript("Saved once there was room", Channel::meeting, 1000, 1001));
    harness.fixture.settle();
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 2 });
    QCOMPARE(harness.state()->phase, ProcessingPhase::active);

    // What the record holds on disk is what was shown.
    harness.fixture.restart();
    harness.fixture.load();
    QCOMPARE(harness.lines(Channel::meeting).size(), std::size_t { 2 });
}

} // namespace norvail

NORVAIL_QT_TEST(norvail::LiveCallFullDiskTest);
#include "live_call_full_disk_test.moc"
