/*
 * Checks the capture report writer and the capture sources' handling of a missing sound server.
 * Each report test writes under a fresh temporary folder standing in for the data home, then
 * inspects the file's name, content and permission bits and those of the folders above it. The
 * last test points the sound server variable at a socket path that was never created.
 */
#include "platform/pulse/capture_report_file.h"
#include "platform/pulse/pulse_capture_sources.h"

#include "tests/support/fake_capture_ports.h"
#include "tests/support/manual_executor.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace norvail {
namespace {

// The report's name carries whole seconds: moment + 0.9 is named 1773480600, not one second later.
constexpr Date moment = 1'773'480'600.0 - unixEpochOffset;

// lstat reports a symlink itself rather than its target; masking with 07777 keeps the permission
// and set-id bits and drops the file type.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat facts { };
    EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 07777;
}

TEST(CaptureReportFile, WritesAPrivateFileInPrivateFolders)
{
    test::TemporaryFolder home;
    const std::filesystem::path data = home.path() / "share";
    const std::filesystem::path file
        = writeCaptureReport(data, {}, "S-1", { { "x", 1.0 } }, moment + 0.9);
    EXPECT_EQ(file, data / "Norvail" / "diagnostics" / "capture-S-1-1773480600.json");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(data / "Norvail" / "diagnostics"), 0700u);
    EXPECT_EQ(modeOf(data / "Norvail"), 0700u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The file holds exactly what encode returns for the same arguments.
    EXPECT_EQ(text.str(), CaptureReport::encode({}, "S-1", { { "x", 1.0 } }, moment + 0.9));
    // Nothing else (no temporary file) is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                  std::filesystem::directory_iterator()),
        1);
}

TEST(CaptureReportFile, AnExistingFolderKeepsItsMode)
{
    test::TemporaryFolder home;
    const std::filesystem::path folder = captureReportFolder(home.path());
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0750);
    static_cast<void>(writeCaptureReport(home.path(), {}, "S-1", {}, moment));
    EXPECT_EQ(modeOf(folder), 0750u);
}

TEST(CaptureReportFile, RefusesWhatWouldWriteElsewhereAndLeavesNothing)
{
    test::TemporaryFolder home;
    const std::filesystem::path elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(home.path() / "linked" / "Norvail");
    // The diagnostics folder is a link pointing outside the data folder, so writing through it
    // must throw and leave the target empty.
    std::filesystem::create_directory_symlink(
        elsewhere, home.path() / "linked" / "Norvail" / "diagnostics");
    EXPECT_ANY_THROW(
        static_cast<void>(writeCaptureReport(home.path() / "linked", {}, "S-1", {}, moment)));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // A relative data folder is refused, as is a session name that would climb out of the folder;
    // the second must not even create its folders.
    EXPECT_ANY_THROW(static_cast<void>(writeCaptureReport("relative", {}, "S-1", {}, moment)));
    EXPECT_ANY_THROW(
        static_cast<void>(writeCaptureReport(home.path() / "bad", {}, "../S-1", {}, moment)));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "bad"));
}

// Without a sound server a run cannot make its sources, and says why.
TEST(PulseCaptureSources, NoSoundServerIsReportedAsTheAudioServerBeingUnavailable)
{
    test::TemporaryFolder runtime;
    ::setenv("PULSE_SERVER", ("unix:" + (runtime.path() / "none").string()).c_str(), 1);
    test::ManualExecutor main;
    test::FakeProcessProbe probe;
    test::FakeContentPicker picker;
    SystemCaptureAccessGate gate;
    SystemMicrophoneAccess access;
    SteadyCaptureClock clock;
    PulseCaptureSources sources({ probe, picker, gate, access, main, clock });
    try {
        static_cast<void>(
            sources.makeMicrophoneSource(CaptureConfiguration(), nullptr, nullptr, nullptr));
        ADD_FAILURE() << "made a source";
    } catch (const AudioCaptureError& error) {
        const std::string text = error.what();
        // rfind from position zero only matches at the start, so this checks that the message
        // begins with the prefix.
        EXPECT_EQ(text.rfind(audioServerUnavailablePrefix, 0), 0u) << text;
        EXPECT_NE(text.find(". Check that PulseAudio or PipeWire is running, then start again."),
            std::string::npos)
            << text;
    }
    // A failed attempt leaves no connection behind.
    EXPECT_EQ(sources.connection(), nullptr);
    ::unsetenv("PULSE_SERVER");
}

} // namespace
} // namespace norvail
