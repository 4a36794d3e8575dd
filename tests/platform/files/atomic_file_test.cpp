#include "platform/files/atomic_file.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace norvail;

static unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777u;
}

TEST(AtomicFile, WritesOwnerOnlyAndReplacesWhole)
{
    test::TemporaryFolder folder;
    const auto path = folder.path() / "consent.json";
    writeFileAtomically(path, "first");
    EXPECT_EQ(modeOf(path), 0600u);
    ::chmod(path.c_str(), 0644);
    writeFileAtomically(path, "second");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readFileBounded(path, 100), "second");
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(AtomicFile, AWriteKilledHalfwayLeavesNothingBesideTheTarget)
{
    // The file-size limit kills a child with SIGXFSZ in the middle of its write, as a crash
    // during a backup would: no hidden copy may stay behind, and the old file stays whole.
    test::TemporaryFolder folder;
    if (const int probe = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600); probe >= 0)
        ::close(probe);
    else
        GTEST_SKIP() << "this file system has no unnamed files";
    const auto path = folder.path() / "b0.json";
    writeFileAtomically(path, "old backup");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit { 64 * 1024, 64 * 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writeFileAtomically(path, std::string(1024 * 1024, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_EQ(readFileBounded(path, 100), "old backup");
}

TEST(AtomicFile, BoundedReadRefusesLargeMissingAndNonRegular)
{
    test::TemporaryFolder folder;
    const auto path = folder.path() / "data";
    writeFileAtomically(path, "12345");
    EXPECT_EQ(readFileBounded(path, 5), "12345");
    try {
        (void)readFileBounded(path, 4);
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::tooLarge);
    }
    try {
        (void)readFileBounded(folder.path() / "missing", 4);
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    }
    try {
        (void)readFileBounded(folder.path(), 4);
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::notRegularFile);
    }
}

TEST(AtomicFile, WriteThroughASymlinkedTemporaryNameIsImpossible)
{
    // The target itself may be a link (rename replaces the link, not what it points to).
    test::TemporaryFolder folder;
    const auto outside = folder.path() / "outside";
    writeFileAtomically(outside, "keep");
    const auto target = folder.path() / "target";
    std::filesystem::create_symlink(outside, target);
    writeFileAtomically(target, "new");
    EXPECT_EQ(readFileBounded(outside, 10), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(readFileBounded(target, 10), "new");
}

TEST(AtomicFile, PrivateFolderIsCreatedOwnerOnly)
{
    test::TemporaryFolder folder;
    const auto nested = folder.path() / "a" / "Norvail";
    createPrivateFolder(nested);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(folder.path() / "a"), 0700u);
    createPrivateFolder(nested);
}
