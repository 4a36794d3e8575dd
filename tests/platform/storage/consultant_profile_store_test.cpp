/*
 * Checks ConsultantProfileStore against the real file system: loading with no file, an exact round
 * trip of saved text into an owner-only file, the 256 KB read limit, UTF-8 checking in the static
 * `read` used for imports, and a failed save that must leave the earlier profile in place.
 * `writeRaw` puts bytes on disk without going through the store, and `entriesIn` counts what a
 * folder holds, so a test can show that no temporary file is left behind. `FileSizeLimit` lowers
 * the process's file size limit for one scope, which is how a write failure is forced.
 */
#include "platform/storage/consultant_profile_store.h"

#include "platform/files/atomic_file.h"

#include "tests/support/file_mode.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace norvail;

using norvail::test::fileMode;

static void writeRaw(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the caller's next line reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

static std::size_t entriesIn(const std::filesystem::path& folder)
{
    // Counts the entries between the iterator and the default end iterator; "." and ".." are never
    // listed, so an empty folder gives 0.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ConsultantProfileStore, WithoutAFileLoadsEmptyAndCreatesOnlyThePrivateFolder)
{
    test::TemporaryFolder home;
    // Neither level exists yet, so both must be created by the store, and both are checked for
    // mode 0700.
    const auto folder = home.path() / "data" / "Norvail";
    const ConsultantProfileStore store(folder);
    EXPECT_EQ(store.load(), "");
    EXPECT_EQ(fileMode(folder), 0700u);
    EXPECT_EQ(fileMode(home.path() / "data"), 0700u);
    // Loading creates the folder but never writes a file into it.
    EXPECT_EQ(entriesIn(folder), 0u);
}

TEST(ConsultantProfileStore, SavedTextComesBackExactlyFromAnOwnerOnlyFile)
{
    test::TemporaryFolder home;
    const ConsultantProfileStore store(home.path());
    // Carriage returns, a decomposed accent and trailing blanks are the consultant's own.
    const std::string text = "# Tools\r\nCafe\xCC\x81 automations  \n\n";
    store.save(text);
    EXPECT_EQ(store.load(), text);
    EXPECT_EQ(fileMode(home.path() / "consultant-profile.md"), 0600u);

    // Saving empty text leaves a file of zero bytes rather than removing it.
    store.save("");
    EXPECT_EQ(std::filesystem::file_size(home.path() / "consultant-profile.md"), 0u);
    EXPECT_EQ(store.load(), "");
    // One entry means the profile file alone, with no temporary file left beside it.
    EXPECT_EQ(entriesIn(home.path()), 1u);
}

TEST(ConsultantProfileStore, SizeLimitHoldsAtTheEdgeAndBeforeReading)
{
    test::TemporaryFolder home;
    const ConsultantProfileStore store(home.path());
    const auto file = home.path() / "consultant-profile.md";
    // 262,144 bytes is 256 × 1,024, exactly the limit, and is still read in full; the next case is
    // one byte over.
    writeRaw(file, std::string(262'144, 'a'));
    EXPECT_EQ(store.load().size(), 262'144u);

    writeRaw(file, std::string(262'145, 'a'));
    try {
        (void)store.load();
        FAIL() << "an oversized profile was read";
    } catch (const ConsultantProfileStore::Failure& failure) {
        EXPECT_EQ(failure.kind(), ConsultantProfileStore::Failure::Kind::tooLarge);
        EXPECT_EQ(
            failure.message(), "The profile file is larger than 256 KB. Shorten it, then reload.");
    }
}

TEST(ConsultantProfileStore, ImportRefusesBytesThatAreNotUTF8AndMissingFiles)
{
    test::TemporaryFolder home;
    const auto file = home.path() / "import.md";
    // The lead byte \xC3 must be followed by a continuation byte, and '(' is not one, so the text
    // is malformed midway.
    writeRaw(file, "valid start \xC3\x28 broken");
    try {
        (void)ConsultantProfileStore::read(file);
        FAIL() << "invalid UTF-8 was accepted";
    } catch (const ConsultantProfileStore::Failure& failure) {
        EXPECT_EQ(failure.kind(), ConsultantProfileStore::Failure::Kind::unreadable);
        EXPECT_EQ(failure.message(), "The profile file is not readable UTF-8 text.");
    }
    writeRaw(file, "Espa\xC3\xB1ol \xF0\x9F\x87\xAA\xF0\x9F\x87\xB8");
    EXPECT_EQ(
        ConsultantProfileStore::read(file), "Espa\xC3\xB1ol \xF0\x9F\x87\xAA\xF0\x9F\x87\xB8");
    try {
        (void)ConsultantProfileStore::read(home.path() / "missing.md");
        FAIL() << "a missing import file read as text";
    } catch (const FileError& error) {
        // A missing file surfaces as a FileError, not as the store's own Failure type.
        EXPECT_EQ(error.kind(), FileError::Kind::notFound);
    }
}

// Lowers the largest file this process may write, so a save fails even for root.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, so the destructor can raise it again. SIGXFSZ is ignored
    // because by default it kills the process once the limit is passed, whereas ignoring it makes
    // the write fail with EFBIG.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_previous;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Puts back both the saved limit and the saved signal handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
};

TEST(ConsultantProfileStore, FailedSaveKeepsTheOldProfileAndLeavesNoTemporaryFile)
{
    test::TemporaryFolder home;
    const ConsultantProfileStore store(home.path());
    store.save("old");
    try {
        // The limit lives inside the try block, so it is lifted during unwinding, before the catch
        // block and the later load run.
        const FileSizeLimit limit(8);
        // The 3 bytes of "old" fit under 8, but 100 bytes do not, so this write passes the limit.
        store.save(std::string(100, 'n'));
        FAIL() << "the save did not fail";
    } catch (const ConsultantProfileStore::Failure& failure) {
        EXPECT_EQ(failure.kind(), ConsultantProfileStore::Failure::Kind::write);
        EXPECT_EQ(failure.errorNumber(), EFBIG);
        // The text in parentheses is the system's description of EFBIG.
        EXPECT_EQ(failure.message(), "The profile could not be saved (File too large).");
    }
    EXPECT_EQ(store.load(), "old");
    // The temporary file the save wrote into has been removed again.
    EXPECT_EQ(entriesIn(home.path()), 1u);
}
