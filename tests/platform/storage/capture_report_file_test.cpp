/*
 * Tests writeCaptureReport, which writes the encoded capture report as a JSON file in a
 * diagnostics folder under the given storage folder. The file name joins the given id with the
 * moment in whole Unix seconds; the file and the folders the call creates are private to the
 * owner, while an existing folder keeps its mode. Writes that would land elsewhere, through a
 * symlinked folder, a relative storage path or an id with a parent step, throw and leave nothing
 * behind.
 */
#include "platform/storage/capture_report_file.h"

#include "tests/support/file_mode.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace norvail {
namespace {

// Date counts from its own epoch, so subtracting unixEpochOffset makes this moment 1773480600 in
// Unix seconds.
constexpr Date moment = 1'773'480'600.0 - unixEpochOffset;

using test::fileMode;

TEST(CaptureReportFile, WritesAPrivateFileInPrivateFolders)
{
    test::TemporaryFolder home;
    const std::filesystem::path storage = home.path() / "share" / "Norvail";
    const std::filesystem::path file
        = writeCaptureReport(storage, {}, "S-1", { { "x", 1.0 } }, moment + 0.9);
    EXPECT_EQ(file, storage / "diagnostics" / "capture-S-1-1773480600.json");
    EXPECT_EQ(fileMode(file), 0600u);
    EXPECT_EQ(fileMode(storage / "diagnostics"), 0700u);
    EXPECT_EQ(fileMode(storage), 0700u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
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
    // The folder exists with mode 0750 before the write, so the call must not reset it.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0750);
    static_cast<void>(writeCaptureReport(home.path(), {}, "S-1", {}, moment));
    EXPECT_EQ(fileMode(folder), 0750u);
}

TEST(CaptureReportFile, RefusesWhatWouldWriteElsewhereAndLeavesNothing)
{
    test::TemporaryFolder home;
    const std::filesystem::path elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(home.path() / "linked");
    // diagnostics is a symlink to a folder outside, so following it would write there.
    std::filesystem::create_directory_symlink(elsewhere, home.path() / "linked" / "diagnostics");
    EXPECT_ANY_THROW(
        static_cast<void>(writeCaptureReport(home.path() / "linked", {}, "S-1", {}, moment)));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // A relative storage path is refused.
    EXPECT_ANY_THROW(static_cast<void>(writeCaptureReport("relative", {}, "S-1", {}, moment)));
    EXPECT_ANY_THROW(
        static_cast<void>(writeCaptureReport(home.path() / "bad", {}, "../S-1", {}, moment)));
    // The refused id leaves even the storage folder uncreated.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "bad"));
}

} // namespace
} // namespace norvail
