/*
 * Tests BackupFile's write and restore against files in a temporary folder. A written backup must
 * be owner-only and restore as a copy under a new id with a marked title, while a restore refuses
 * an oversized file as an invalid import and reports a missing file as a FileError of kind
 * notFound.
 */
#include "platform/storage/backup_file.h"

#include "platform/files/atomic_file.h"

#include "core/record/engine_error.h"

#include "tests/support/fake_clock.h"
#include "tests/support/sample_state.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace norvail;

TEST(BackupFile, WritesAnOwnerOnlyFileThatRestoresAsACopy)
{
    test::TemporaryFolder folder;
    const auto file = folder.path() / "acme backup.json";
    const OpportunityState state = test::fullSampleState();
    // The file name holds a space, so the path is used as given, without quoting.
    BackupFile::write(file, state);
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777u, 0600u);

    test::SequentialIdentifierSource ids;
    // The copy's id is drawn from the source passed in, so a fresh sequential source makes the
    // expected id fixed.
    const OpportunityState copy = BackupFile::restoreCopy(file, ids);
    EXPECT_EQ(copy.id, "00000000-0000-4000-8000-000000000002");
    // The copy's title is the original with " (restored copy)" added.
    EXPECT_EQ(copy.title, state.title + " (restored copy)");
}

TEST(BackupFile, AnOversizedFileIsRefusedBeforeReadingAndAMissingOneIsAFileError)
{
    test::TemporaryFolder folder;
    const auto file = folder.path() / "huge.json";
    std::ofstream(file).close();
    std::filesystem::resize_file(file, 67'108'865); // sparse: nothing is written
    test::SequentialIdentifierSource ids;
    try {
        (void)BackupFile::restoreCopy(file, ids);
        FAIL() << "an oversized backup was read";
    } catch (const EngineError& error) {
        // An oversized file counts as an invalid import, an EngineError, not a file error.
        EXPECT_EQ(error.kind(), EngineError::Kind::invalidImport);
    }
    try {
        (void)BackupFile::restoreCopy(folder.path() / "missing.json", ids);
        FAIL() << "a missing backup was read";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    }
}
