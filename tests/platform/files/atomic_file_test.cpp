#include "platform/files/atomic_file.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Whether `folder`'s file system has unnamed files (O_TMPFILE). The run under the library that
// refuses them (vfat, exfat, NFS and most FUSE file systems have none) checks that it is loaded.
static bool hasUnnamedFiles(const std::filesystem::path& folder)
{
    const int probe = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe >= 0)
        ::close(probe);
    if (std::getenv("NORVAIL_TEST_NO_UNNAMED_FILES") != nullptr) {
        EXPECT_LT(probe, 0) << "unnamed files are still offered";
        EXPECT_EQ(errno, EOPNOTSUPP);
    }
    return probe >= 0;
}

static std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, AWriteKilledHalfwayLeavesNothingOnceTheTargetIsWrittenAgain)
{
    // The file-size limit kills a child with SIGXFSZ in the middle of its write, as a crash
    // during a backup would: the old file stays whole. With unnamed files no hidden copy stays
    // behind at all; without them the hidden copy, with all it held, goes at the next write of
    // the same target.
    test::TemporaryFolder folder;
    const bool unnamed = hasUnnamedFiles(folder.path());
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
    EXPECT_EQ(readFileBounded(path, 100), "old backup");
    const std::vector<std::string> afterKill = namesIn(folder.path());
    if (unnamed) {
        EXPECT_EQ(afterKill, std::vector<std::string> { "b0.json" });
    } else {
        ASSERT_EQ(afterKill.size(), 2u);
        EXPECT_TRUE(std::regex_match(afterKill[0], std::regex(R"(\.b0\.json\.[0-9a-f]{8}\.tmp)")))
            << afterKill[0];
    }
    writeFileAtomically(path, "new backup");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "b0.json" });
    EXPECT_EQ(readFileBounded(path, 100), "new backup");
}

TEST(AtomicFile, AWriteRemovesOnlyLeftoversOfItsOwnTarget)
{
    test::TemporaryFolder folder;
    const auto& at = folder.path();
    const auto file = [&](const std::string& name) { std::ofstream(at / name) << "notes"; };
    // Left by killed writes of e1.md: regular files of ours under its hidden names.
    const std::vector<std::string> leftovers { ".e1.md.89a0dd78.tmp", ".e1.md.0000000a.tmp" };
    for (const std::string& name : leftovers)
        file(name);
    // Everything else stays: other names, other targets, what is not a regular file, and a file
    // a write still holds.
    std::vector<std::string> kept { ".e1.md.89a0dd7.tmp", ".e1.md.89A0DD78.tmp",
        ".e1.md.89a0dd78.tmp.bak", ".e1.md.89a0dd78.tmpx", ".e1.mdx.89a0dd78.tmp",
        ".xe1.md.89a0dd78.tmp", "e1.md.89a0dd78.tmp", ".e1.md..89a0dd78.tmp", ".E1.md.89a0dd78.tmp",
        ".e2.md.89a0dd78.tmp", "notes.txt" };
    for (const std::string& name : kept)
        file(name);
    std::filesystem::create_directory(at / ".e1.md.12345678.tmp");
    file("pointed-at");
    std::filesystem::create_symlink(at / "pointed-at", at / ".e1.md.abcdef01.tmp");
    ASSERT_EQ(::mkfifo((at / ".e1.md.22222222.tmp").c_str(), 0600), 0);
    file(".e1.md.fedcba98.tmp");
    const int writing = ::open((at / ".e1.md.fedcba98.tmp").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writing, 0);
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);
    kept.insert(kept.end(),
        { ".e1.md.12345678.tmp", "pointed-at", ".e1.md.abcdef01.tmp", ".e1.md.22222222.tmp",
            ".e1.md.fedcba98.tmp" });
    // Another user's file, where this test may hand one over.
    if (::geteuid() == 0) {
        file(".e1.md.11111111.tmp");
        ASSERT_EQ(::chown((at / ".e1.md.11111111.tmp").c_str(), 65534, 65534), 0);
        kept.push_back(".e1.md.11111111.tmp");
    }

    writeFileAtomically(at / "e1.md", "the notes");
    ::close(writing);

    kept.push_back("e1.md");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(at), kept);
    EXPECT_EQ(readFileBounded(at / "pointed-at", 100), "notes");
    EXPECT_EQ(readFileBounded(at / "e1.md", 100), "the notes");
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
