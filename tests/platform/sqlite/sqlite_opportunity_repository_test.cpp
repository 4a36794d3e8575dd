/*
 * Exercises SqliteOpportunityRepository against a real store file in a temporary folder, with a
 * fake wall clock supplying the updated_at value each save writes. Each test opens repositories
 * through the fixture, and some also write rows directly with SqliteDatabase to plant truncated,
 * oversized, TEXT-typed or foreign data, then check which reads throw and with what error kind.
 * The tests cover listing that leaves deleted records out, one row per id across saves,
 * schema-version refusal, reading a record written by a forked process, file permissions and store
 * identity checks, and that text removed by a save leaves no trace in the database, its WAL or its
 * shared-memory file.
 */
#include "platform/sqlite/sqlite_opportunity_repository.h"

#include "platform/sqlite/sqlite_database.h"

#include "core/json/json_coding.h"
#include "core/record/engine_error.h"
#include "core/storage/opportunity_payload.h"

#include "tests/support/fake_clock.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace norvail;

// Builds a minimal record through makeOpportunityState with a fresh SequentialIdentifierSource on
// every call, so any identifiers drawn inside start from the same point each time.
static OpportunityState opportunity(
    std::string id, std::string company, std::string title = "Intake")
{
    test::SequentialIdentifierSource ids;
    return makeOpportunityState(std::move(id), std::move(company), std::move(title),
        Language::english,
        /*isDemo=*/false, ids);
}

static OpportunityState withSource(OpportunityState state, std::string text)
{
    // Appends a finalized meeting source at a fixed time, labelled from the current count: the
    // first call gives "S1", a second gives "S2".
    state.sources.push_back(makeSource(state.id, 1, std::move(text), Channel::meeting,
        SourceFinality::finalized, 800'000'000.0, "S" + std::to_string(state.sources.size() + 1)));
    return state;
}

static std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string,
    // because the stream fails and the iterator range is then empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SqliteOpportunityRepositoryTest : public ::testing::Test {
protected:
    // Every repository and raw connection in a test points at this one path, so writes made
    // through one are seen by the next open.
    [[nodiscard]] std::filesystem::path storeFile() const
    {
        return folder.path() / "opportunities.store";
    }
    [[nodiscard]] std::unique_ptr<SqliteOpportunityRepository> open() const
    {
        // Each call makes a new repository with its own connection on the same file; tests close
        // one by scoping it in a block before they write rows directly.
        return std::make_unique<SqliteOpportunityRepository>(storeFile(), clock);
    }

    // Writes a row behind the repository's back, as a damaged or foreign record would be.
    void putRawRow(const std::string& id, const std::string& payload) const
    {
        // The table must already exist, so callers open a repository once first; the row gets
        // updated_at 0 and its payload is bound as a BLOB.
        SqliteDatabase database(storeFile());
        SqliteStatement insert(
            database, "INSERT INTO opportunities (id, payload, updated_at) VALUES (?1, ?2, 0)");
        insert.bind(1, std::string_view(id));
        insert.bindBlob(2, payload);
        insert.run();
    }

    // The same, with the payload stored as TEXT, as another tool might write it.
    void putTextRow(const std::string& id, const std::string& payload) const
    {
        SqliteDatabase database(storeFile());
        SqliteStatement insert(
            database, "INSERT INTO opportunities (id, payload, updated_at) VALUES (?1, ?2, 0)");
        insert.bind(1, std::string_view(id));
        // Binding a string_view gives the payload the TEXT type, unlike putRawRow, and that type
        // is what the TEXT test below expects to be refused.
        insert.bind(2, std::string_view(payload));
        insert.run();
    }

    test::TemporaryFolder folder;
    // Shared by every repository the fixture opens; tests set it to control the updated_at value a
    // save writes.
    test::FakeWallClock clock;
};

TEST_F(SqliteOpportunityRepositoryTest, AnEmptyStoreListsNothingAndLoadsNothing)
{
    const auto repository = open();
    EXPECT_TRUE(repository->opportunities().empty());
    // Before any select the empty id is looked up.
    EXPECT_EQ(repository->load(), std::nullopt);
    // Selecting an id that has no row is not an error; load then returns nullopt rather than
    // throwing.
    repository->select("missing");
    EXPECT_EQ(repository->load(), std::nullopt);
}

TEST_F(SqliteOpportunityRepositoryTest, SavesLoadsAndListsByCompanyLeavingDeletedOnesOut)
{
    const auto repository = open();
    repository->save(opportunity("B", "beta"));
    repository->save(opportunity("A1", "Alpha", "first"));
    repository->save(opportunity("A2", "alpha", "second"));
    OpportunityState deleted = opportunity("D", "Delta");
    deleted.deleted = true;
    repository->save(deleted);

    // D is absent from the list although it stays loadable below; each summary carries id, company
    // and title.
    EXPECT_EQ(repository->opportunities(),
        (std::vector<OpportunitySummary> {
            { "A1", "Alpha", "first" },
            { "A2", "alpha", "second" },
            { "B", "beta", "Intake" },
        }));
    repository->select("D");
    // A deleted record still loads in full, so the deleted flag only hides it from the list.
    EXPECT_EQ(repository->load(), deleted);
    const OpportunityState full
        = withSource(opportunity("A1", "Alpha", "first"), "We sign in May / June");
    // Saving A1 a second time with a source replaces the earlier save, and the record loads back
    // with that source included.
    repository->save(full);
    repository->select("A1");
    EXPECT_EQ(repository->load(), full);
}

TEST_F(SqliteOpportunityRepositoryTest, SavingAgainReplacesTheOneRowAndSaveFollowsTheStatesOwnId)
{
    const auto repository = open();
    // The selection is A, yet the save of B below still writes a row for B: save keys the row by
    // the state's own id.
    repository->select("A");
    // updated_at comes from the clock at save time, so the second save must leave 200 in A's row.
    clock.set(100.0);
    repository->save(opportunity("A", "Acme", "first"));
    clock.set(200.0);
    repository->save(opportunity("A", "Acme", "second"));
    repository->save(opportunity("B", "Birch")); // selected is A: B gets its own row

    SqliteDatabase database(storeFile());
    // Read straight from the file to show there is one row per id, not one per save.
    SqliteStatement rows(database, "SELECT id, updated_at FROM opportunities ORDER BY id");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.text(0), "A");
    EXPECT_EQ(rows.real(1), 200.0);
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.text(0), "B");
    EXPECT_FALSE(rows.step());
    // load follows the selection A and sees the second save's title.
    EXPECT_EQ(repository->load()->title, "second");
}

TEST_F(SqliteOpportunityRepositoryTest, OneDamagedRowFailsTheWholeListButNotOtherLoads)
{
    {
        // Scoped so this connection is closed before the raw insert below.
        const auto repository = open();
        repository->save(opportunity("A", "Acme"));
    }
    // Truncated JSON stored under its own id.
    putRawRow("broken", "{\"schemaVersion\": 1, \"id\": ");
    const auto repository = open();
    // Listing decodes every row, so the single broken row makes the whole list throw.
    EXPECT_THROW((void)repository->opportunities(), JSONError);
    repository->select("broken");
    EXPECT_THROW((void)repository->load(), JSONError);
    repository->select("A");
    // Loading decodes only the selected row, so A is unaffected by the broken one.
    EXPECT_EQ(repository->load()->company, "Acme");
}

TEST_F(SqliteOpportunityRepositoryTest, AnotherSchemaVersionIsListedButRefusedOnLoad)
{
    {
        const auto repository = open();
        OpportunityState future = opportunity("F", "Future");
        // Saved with schemaVersion 2; the save itself is not refused.
        future.schemaVersion = 2;
        repository->save(future);
    }
    const auto repository = open();
    // The row is listed, so the version is checked on load only.
    EXPECT_EQ(repository->opportunities().size(), 1u);
    repository->select("F");
    try {
        (void)repository->load();
        FAIL() << "schema 2 was loaded";
    } catch (const EngineError& error) {
        // The refusal is an EngineError of kind unsupportedSchema, not a decoding error.
        EXPECT_EQ(error.kind(), EngineError::Kind::unsupportedSchema);
    }
}

TEST_F(SqliteOpportunityRepositoryTest, AnOversizedRowIsRefusedBeforeItIsRead)
{
    {
        // Opening once creates the table the raw insert needs.
        const auto repository = open();
    }
    // One byte over maximumPayloadBytes, all spaces; the expected error is a SqliteError of kind
    // tooLarge rather than a JSON error, which the spaces would otherwise cause.
    putRawRow("huge",
        std::string(
            static_cast<std::size_t>(SqliteOpportunityRepository::maximumPayloadBytes) + 1, ' '));
    const auto repository = open();
    repository->select("huge");
    try {
        (void)repository->load();
        FAIL() << "an oversized payload was read";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.kind(), SqliteError::Kind::tooLarge);
    }
}

// For a TEXT value SQLite's length() counts characters up to the first NUL, so neither shape
// below would be bounded by it; both are refused unread, even a valid record.
TEST_F(SqliteOpportunityRepositoryTest, APayloadStoredAsTextIsRefusedAsDamaged)
{
    // The company has letters outside ASCII, so the payload's UTF-8 bytes outnumber its
    // characters.
    const std::string valid = OpportunityPayload::encode(opportunity("T", "Ñandú Óptica"));
    {
        const auto repository = open();
    }
    putTextRow("two-byte", valid);
    // The same record behind a leading NUL byte.
    putTextRow("nul", std::string(1, '\0') + valid);
    // The same bytes as a BLOB are a record like any other.
    putRawRow("T", valid);

    const auto repository = open();
    // Each read of a TEXT payload must throw a SqliteError of kind corrupt; a normal return is
    // recorded as a failure without ending the test.
    const auto expectDamaged = [](const std::function<void()>& read) {
        try {
            read();
            ADD_FAILURE() << "a TEXT payload was read";
        } catch (const SqliteError& error) {
            EXPECT_EQ(error.kind(), SqliteError::Kind::corrupt);
        }
    };
    for (const char* id : { "two-byte", "nul" }) {
        SCOPED_TRACE(id);
        repository->select(id);
        expectDamaged([&] { (void)repository->load(); });
    }
    // The list refuses too, since it reads both TEXT rows.
    expectDamaged([&] { (void)repository->opportunities(); });
    repository->select("T");
    // The BLOB copy loads, with the non-ASCII company intact.
    EXPECT_EQ(repository->load()->company, "Ñandú Óptica");
}

TEST_F(SqliteOpportunityRepositoryTest, SurvivesTheProcessThatWroteIt)
{
    const OpportunityState state = withSource(opportunity("A", "Acme"), "Forty clinics");
    // fork runs the writer in a separate process, so its end is a real process exit.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes and leaves without any clean-up of its own.
        try {
            SqliteOpportunityRepository repository(storeFile(), clock);
            repository.save(state);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    // The parent requires exit code 0, which the child reaches only when construction and save did
    // not throw.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto repository = open();
    repository->select("A");
    // A new connection in the parent sees the child's whole record, source included.
    EXPECT_EQ(repository->load(), state);
}

TEST_F(SqliteOpportunityRepositoryTest, StoreFilesAreOwnerOnlyAndForeignFilesAreRefused)
{
    {
        const auto repository = open();
        repository->save(opportunity("A", "Acme"));
        // After one save the main file, its WAL and its shared-memory file must all exist, each
        // with mode 0600.
        for (const char* suffix : { "", "-wal", "-shm" }) {
            struct stat info { };
            ASSERT_EQ(::stat((storeFile().string() + suffix).c_str(), &info), 0) << suffix;
            // Only the permission bits are compared; the file type bits are masked off.
            EXPECT_EQ(info.st_mode & 0777u, 0600u) << suffix;
        }
    }
    // A valid SQLite database made directly, holding an unrelated table.
    const auto other = folder.path() / "other.db";
    {
        SqliteDatabase database(other);
        database.execute("CREATE TABLE notes (text TEXT)");
    }
    try {
        // The constructor itself throws notAStore, so no repository is ever usable on that file.
        SqliteOpportunityRepository repository(other, clock);
        FAIL() << "another application's database was opened";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.kind(), SqliteError::Kind::notAStore);
    }
    {
        SqliteDatabase database(storeFile());
        // Setting user_version to 3 on the real store, above the 2 the repository writes (see the
        // transcript-parts tests), also makes opening fail as notAStore.
        database.execute("PRAGMA user_version = 3");
    }
    try {
        const auto repository = open();
        FAIL() << "a newer layout was opened";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.kind(), SqliteError::Kind::notAStore);
    }
}

// A save that removes the transcript must leave none of its text in the database or its log:
// freed pages are overwritten and the log that still held the old pages is emptied.
TEST_F(SqliteOpportunityRepositoryTest, RemovedTranscriptTextIsGoneFromTheFiles)
{
    // Each case maps the saved state to the state whose save must erase the marker text.
    struct Case {
        const char* name;
        std::function<OpportunityState(OpportunityState)> remove;
    };
    const Case cases[] = {
        { "forgotten transcript",
            [](OpportunityState state) {
                // Keeps the record but drops every source.
                state.sources.clear();
                return state;
            } },
        { "deleted opportunity",
            [](OpportunityState) {
                // A fresh state with no sources, marked deleted, so only B stays listed.
                OpportunityState fresh = opportunity("A", "Acme");
                fresh.deleted = true;
                return fresh;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no files, so text left by the previous case cannot satisfy or
        // spoil its checks.
        std::filesystem::remove(storeFile());
        std::filesystem::remove(storeFile().string() + "-wal");
        std::filesystem::remove(storeFile().string() + "-shm");
        // A marker searched for in the raw bytes of the files.
        const std::string secret = "Zebracorn budget is 48213 a year";
        const auto repository = open();
        // A second record that must survive the removal, as the count at the end checks.
        repository->save(opportunity("B", "Birch"));
        OpportunityState state = opportunity("A", "Acme");
        // Several rows of text, so the payload spills onto overflow pages too.
        for (int i = 0; i < 200; ++i)
            state = withSource(std::move(state), secret + " #" + std::to_string(i));
        repository->save(state);
        // A second save of A writes the marker text again before the removal.
        repository->save(withSource(state, "a later line"));
        // The marker must be on disk before removal, or the final check would prove nothing.
        ASSERT_NE((bytesOf(storeFile()) + bytesOf(storeFile().string() + "-wal")).find("Zebracorn"),
            std::string::npos);

        repository->save(c.remove(state));
        // After removal the shared-memory file is searched as well as the database and WAL.
        const std::string everything = bytesOf(storeFile()) + bytesOf(storeFile().string() + "-wal")
            + bytesOf(storeFile().string() + "-shm");
        EXPECT_EQ(everything.find("Zebracorn"), std::string::npos);
        // A deleted A drops out of the list leaving B; a forgotten transcript keeps both records
        // listed.
        EXPECT_EQ(repository->opportunities().size(),
            c.name == std::string("deleted opportunity") ? 1u : 2u);
    }
}
