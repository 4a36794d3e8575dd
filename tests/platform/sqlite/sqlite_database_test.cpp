/*
 * Checks SqliteDatabase and its statement and transaction helpers against real files in a
 * temporary folder. The tests cover the modes of the store and its -wal and -shm files, refusal of
 * symbolic links and of files that are not databases, and opening through linked parent folders.
 * They also cover transaction rollback, bound text and blobs, and log truncation on checkpoint.
 * modeOf reads permission bits with lstat, so a link reports its own mode rather than its
 * target's. UmaskGuard widens the process umask for one test and restores it when the guard leaves
 * scope.
 */
#include "platform/sqlite/sqlite_database.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace norvail;

static unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Only the nine permission bits are kept; the file type and the setuid, setgid and sticky bits
    // are dropped.
    return info.st_mode & 0777u;
}

// Restores the process umask when a test that widened it ends.
class UmaskGuard {
public:
    // umask returns the previous mask, which the destructor restores.
    explicit UmaskGuard(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~UmaskGuard() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(SqliteDatabase, StoreAndCompanionFilesAreOwnerOnlyWhateverTheUmask)
{
    test::TemporaryFolder folder;
    const auto file = folder.path() / "opportunities.store";
    // With a zero umask, new files would be created with whatever mode was requested, so the 0600
    // checked below must come from the database code itself.
    UmaskGuard wide(0);
    SqliteDatabase database(file);
    database.execute("CREATE TABLE t (v TEXT)");
    // The write creates the -wal and -shm files whose modes are checked next.
    SqliteStatement insert(database, "INSERT INTO t (v) VALUES (?)");
    insert.bind(1, std::string_view("x"));
    insert.run();
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.string() + "-wal"), 0600u);
    EXPECT_EQ(modeOf(file.string() + "-shm"), 0600u);
    // secure_delete reads back as 1, meaning it is on.
    EXPECT_EQ(database.pragmaInteger("PRAGMA secure_delete"), 1);
    EXPECT_EQ(database.pragmaInteger("PRAGMA synchronous"), 2); // FULL
}

TEST(SqliteDatabase, AnExistingWideFileIsNarrowed)
{
    test::TemporaryFolder folder;
    const auto file = folder.path() / "demo.store";
    // The file already exists, empty and 0644; opening must narrow it to 0600 rather than keep its
    // mode.
    std::ofstream(file).close();
    ::chmod(file.c_str(), 0644);
    SqliteDatabase database(file);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(SqliteDatabase, RefusesSymbolicLinksAndFilesThatAreNoDatabase)
{
    test::TemporaryFolder folder;
    const auto target = folder.path() / "elsewhere.db";
    std::ofstream(target).close();
    const auto link = folder.path() / "opportunities.store";
    // The link points at an existing empty file, so the refusal comes from the link itself and not
    // from a missing target.
    std::filesystem::create_symlink(target, link);
    try {
        SqliteDatabase database(link);
        FAIL() << "a symbolic link was opened";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.kind(), SqliteError::Kind::cannotOpen);
    }

    const auto text = folder.path() / "notes.store";
    // The text is longer than SQLite's 100-byte header, so the file is judged by its content and
    // reported as notAStore rather than cannotOpen.
    std::ofstream(text) << "These are plain notes, long enough to fill SQLite's header. "
                           "0123456789012345678901234567890123456789";
    try {
        SqliteDatabase database(text);
        FAIL() << "a text file was opened as a store";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.kind(), SqliteError::Kind::notAStore);
    }
}

TEST(SqliteDatabase, OpensThroughLinkedFoldersAboveTheStore)
{
    // A home reached through a link, as /home -> /var/home on image-based systems.
    test::TemporaryFolder root;
    std::filesystem::create_directories(root.path() / "var" / "home" / "data");
    // Only a folder above the store is a link; the store's own path is not.
    std::filesystem::create_directory_symlink(root.path() / "var" / "home", root.path() / "home");
    const auto file = root.path() / "home" / "data" / "opportunities.store";
    {
        SqliteDatabase database(file);
        database.execute("CREATE TABLE t (x INTEGER)");
        // file() reports the resolved path, with the linked folder replaced by its target; the
        // temporary root is canonicalised too, in case it lies under a link.
        EXPECT_EQ(database.file(),
            std::filesystem::canonical(root.path()) / "var" / "home" / "data"
                / "opportunities.store");
    }
    // Reopening through the linked path finds the table created before.
    SqliteDatabase reopened(file);
    EXPECT_EQ(reopened.pragmaInteger("SELECT count(*) FROM t"), 0);
    // The mode is checked at the real location, not through the link.
    EXPECT_EQ(modeOf(root.path() / "var" / "home" / "data" / "opportunities.store"), 0600u);
}

TEST(SqliteDatabase, TransactionRollsBackUnlessCommitted)
{
    test::TemporaryFolder folder;
    SqliteDatabase database(folder.path() / "s.store");
    database.execute("CREATE TABLE t (v TEXT)");
    // The exception leaves the transaction's scope without a commit, so the insert is rolled back.
    try {
        SqliteTransaction transaction(database);
        SqliteStatement insert(database, "INSERT INTO t (v) VALUES (?)");
        insert.bind(1, std::string_view("lost"));
        insert.run();
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(database.pragmaInteger("SELECT count(*) FROM t"), 0);
    {
        SqliteTransaction transaction(database);
        SqliteStatement insert(database, "INSERT INTO t (v) VALUES (?)");
        insert.bind(1, std::string_view("kept"));
        insert.run();
        // Only an explicit commit keeps the row once the transaction leaves scope.
        transaction.commit();
    }
    EXPECT_EQ(database.pragmaInteger("SELECT count(*) FROM t"), 1);
}

TEST(SqliteDatabase, BoundTextIsNeverReadAsSQL)
{
    test::TemporaryFolder folder;
    SqliteDatabase database(folder.path() / "s.store");
    database.execute("CREATE TABLE t (v TEXT)");
    // The value closes a quote and appends a DROP statement; bound as a parameter, it is stored
    // and read back verbatim, and the table survives.
    const std::string hostile = "x'); DROP TABLE t; --";
    SqliteStatement insert(database, "INSERT INTO t (v) VALUES (?)");
    insert.bind(1, hostile);
    insert.run();
    SqliteStatement select(database, "SELECT v FROM t");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.text(0), hostile);
}

TEST(SqliteDatabase, BlobsReadBackExactlyCopiedOrInPlace)
{
    test::TemporaryFolder folder;
    SqliteDatabase database(folder.path() / "s.store");
    database.execute("CREATE TABLE t (n INTEGER, v BLOB)");
    // A NUL, a byte that is not UTF-8, and an empty value.
    const std::vector<std::string> values
        = { std::string("a\0b\xff\"", 5), std::string(70'000, 'x'), std::string() };
    SqliteStatement insert(database, "INSERT INTO t (n, v) VALUES (?1, ?2)");
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The one statement is reused for every row, so it is reset before each new binding.
        insert.reset();
        insert.bind(1, static_cast<std::int64_t>(i));
        insert.bindBlob(2, values[i]);
        insert.run();
    }
    SqliteStatement select(database, "SELECT v FROM t ORDER BY n");
    for (const std::string& value : values) {
        ASSERT_TRUE(select.step());
        // blobView and blob must both return the exact bytes, NUL and 0xff included.
        EXPECT_EQ(select.blobView(0), value);
        EXPECT_EQ(select.blob(0), value);
    }
    // Exactly three rows were stored, so a fourth step finds nothing.
    EXPECT_FALSE(select.step());
}

TEST(SqliteDatabase, CheckpointEmptiesTheLog)
{
    test::TemporaryFolder folder;
    const auto file = folder.path() / "s.store";
    SqliteDatabase database(file);
    database.execute("CREATE TABLE t (v TEXT)");
    // zeroblob writes 20 000 bytes in one statement, which leaves data in the log.
    database.execute("INSERT INTO t (v) VALUES (zeroblob(20000))");
    EXPECT_GT(std::filesystem::file_size(file.string() + "-wal"), 0u);
    // The checkpoint must truncate the log file to zero bytes, not only copy its pages back.
    database.checkpointAndTruncateLog();
    EXPECT_EQ(std::filesystem::file_size(file.string() + "-wal"), 0u);
}
