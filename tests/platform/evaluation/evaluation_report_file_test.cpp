/*
 * Tests that EvaluationReportFile::save writes a report into an "evaluations" subfolder of the
 * storage path. It checks that the subfolder is owner-only (0700) and the file is owner-only
 * (0600). A second save under the same name replaces the first instead of adding a file. Save must
 * throw FileError when "evaluations" is a plain file or a symlink to a folder, and JSONError when
 * the report holds a number JSON cannot encode, leaving no file behind.
 */
#include "platform/evaluation/evaluation_report_file.h"

#include "core/json/json_coding.h"
#include "platform/files/atomic_file.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace norvail {
namespace {

// Returns only the permission bits of the mode. A failed stat is recorded as a test failure, and
// the zeroed struct then yields 0, so the caller's comparison fails too.
unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777U;
}

// Only stopReason varies between calls, so a test can tell which of two saves under one name is on
// disk.
EvaluationReport report(std::string stopReason)
{
    EvaluationReport made;
    made.createdAt = "20250304-091500";
    made.provider = "openai";
    made.model = "gpt-test";
    made.variant = "live";
    made.scenarioSet = "dev";
    made.stopReason = std::move(stopReason);
    return made;
}

TEST(EvaluationReportFile, PrivateFolderAndFileReplacedInTheSameSecond)
{
    test::TemporaryFolder storage;
    // Both saves use one timestamped name, as two reports made within the same second would.
    const std::string name = "20250304-091500-live-openai.json";
    const std::filesystem::path first
        = EvaluationReportFile::save(storage.path(), report("first"), name);
    EXPECT_EQ(first, storage.path() / "evaluations" / name);
    EXPECT_EQ(modeOf(storage.path() / "evaluations"), 0700U);
    EXPECT_EQ(modeOf(first), 0600U);
    const std::filesystem::path second
        = EvaluationReportFile::save(storage.path(), report("second"), name);
    EXPECT_EQ(second, first);
    // Reading back "second" shows the later save replaced the whole file.
    EXPECT_EQ(parseJSON(readFileBounded(second, 1 << 20)).at("stopReason"), "second");
    // Exactly one entry shows that neither save left a temporary file beside the report.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(storage.path() / "evaluations"),
                  std::filesystem::directory_iterator {}),
        1);
}

TEST(EvaluationReportFile, AnUnusableFolderOrNumberFailsTheSave)
{
    test::TemporaryFolder storage;
    // A regular file where the folder belongs must fail the save, not be overwritten or bypassed.
    std::ofstream(storage.path() / "evaluations") << "a file where the folder should be";
    EXPECT_THROW(
        (void)EvaluationReportFile::save(storage.path(), report("x"), "r.json"), FileError);

    test::TemporaryFolder linked;
    std::filesystem::create_directory(linked.path() / "elsewhere");
    std::filesystem::create_directory_symlink(
        linked.path() / "elsewhere", linked.path() / "evaluations");
    EXPECT_THROW((void)EvaluationReportFile::save(linked.path(), report("x"), "r.json"), FileError);
    // The linked folder stays empty, so the refusal came before anything was written through the
    // link.
    EXPECT_TRUE(std::filesystem::is_empty(linked.path() / "elsewhere"));

    test::TemporaryFolder clean;
    EvaluationReport infinite = report("x");
    // Infinity has no JSON form, so encoding throws JSONError.
    infinite.spentThisRun = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)EvaluationReportFile::save(clean.path(), infinite, "r.json"), JSONError);
    // After the encoding error, nothing exists at the report's name.
    EXPECT_FALSE(std::filesystem::exists(clean.path() / "evaluations" / "r.json"));
}

} // namespace
} // namespace norvail
