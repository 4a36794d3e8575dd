/*
 * Checks how the repository stores a transcript apart from its record row: sources go into
 * opportunity_sources in parts of up to sourcesPerPart lines, keyed by opportunity id and part
 * number. The fixture reads records back through a new repository and counts a record's parts with
 * raw SQL, so each test compares what the saving repository returns with what the file holds. The
 * tests cover each kind of transcript edit, a save after another connection's write, opening and
 * upgrading a file of the first layout, damaged or doubled transcripts, and that listing reads no
 * part.
 */
#include "platform/sqlite/sqlite_database.h"
#include "platform/sqlite/sqlite_opportunity_repository.h"

#include "core/json/json_coding.h"
#include "core/storage/opportunity_payload.h"

#include "tests/support/fake_clock.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace norvail;

namespace {

// Builds a record with count finalized meeting sources numbered from 0 in text, time and label:
// withLines("B", 3, "Other") has texts "Other 0" to "Other 2" labelled S0 to S2; a fresh
// identifier source per call makes repeated calls alike.
OpportunityState withLines(std::string id, int count, const std::string& prefix = "Line")
{
    test::SequentialIdentifierSource ids;
    OpportunityState state = makeOpportunityState(
        std::move(id), "Acme", "Intake", Language::english, /*isDemo=*/false, ids);
    for (int i = 0; i < count; ++i)
        state.sources.push_back(
            makeSource(state.id, 1, prefix + " " + std::to_string(i), Channel::meeting,
                SourceFinality::finalized, 800'000'000.0 + i, "S" + std::to_string(i)));
    return state;
}

class TranscriptPartsTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path storeFile() const
    {
        return folder.path() / "opportunities.store";
    }
    // The record as a fresh connection reads it.
    [[nodiscard]] std::optional<OpportunityState> stored(const std::string& id) const
    {
        // Each call opens and closes its own repository, so nothing kept by the saving repository
        // can affect the result.
        SqliteOpportunityRepository reader(storeFile(), clock);
        reader.select(id);
        return reader.load();
    }
    [[nodiscard]] std::int64_t partCount(const std::string& id) const
    {
        SqliteDatabase database(storeFile());
        SqliteStatement count(
            database, "SELECT count(*) FROM opportunity_sources WHERE opportunity_id = ?1");
        count.bind(1, std::string_view(id));
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(count.step());
        return count.integer(0);
    }

    test::TemporaryFolder folder;
    test::FakeWallClock clock;
};

} // namespace

// Each edit a call makes to its transcript, saved through one repository in turn: whatever parts
// it rewrites or keeps, the record reads back whole, through it and through a new connection.
TEST_F(TranscriptPartsTest, EveryEditOfALongTranscriptReadsBackWhole)
{
    // The part size as an int, for index arithmetic on the sources vector.
    constexpr int perPart = static_cast<int>(SqliteOpportunityRepository::sourcesPerPart);
    struct Step {
        const char* name;
        std::function<void(OpportunityState&)> edit;
    };
    const Step steps[] = {
        { "appended line",
            [](OpportunityState& state) {
                state.sources.push_back(makeSource(state.id, 1, "A new line", Channel::microphone,
                    SourceFinality::finalized, 900'000'000.0, "NEW"));
            } },
        { "line revised in an early part",
            [](OpportunityState& state) {
                // Changes one line of an early part, leaving the content of later parts as it was.
                state.sources[5].text = "Revised text";
                state.sources[5].revision = 2;
            } },
        { "line removed from the middle",
            [](OpportunityState& state) {
                // Removing a line from the second part shifts every later line back one place, so
                // each later part's content changes.
                state.sources.erase(state.sources.begin() + perPart + 3);
            } },
        { "fewer parts than before",
            [](OpportunityState& state) {
                // Leaves perPart + 1 lines, which need two parts, so any parts beyond those must
                // go.
                while (state.sources.size() > static_cast<std::size_t>(perPart + 1))
                    state.sources.pop_back();
            } },
        { "nothing changed but the title",
            [](OpportunityState& state) { state.title = "Renewals"; } },
        { "transcript forgotten", [](OpportunityState& state) { state.sources.clear(); } },
        { "a line after forgetting",
            [](OpportunityState& state) {
                // After forgetting there are no parts; this line must start a single new part.
                state.sources.push_back(makeSource(state.id, 1, "Again", Channel::note,
                    SourceFinality::finalized, 900'000'100.0, "AGAIN"));
            } },
    };
    // One repository saves every step, so whatever it keeps of its own last save carries from step
    // to step.
    SqliteOpportunityRepository repository(storeFile(), clock);
    repository.select("A");
    // 3 * perPart + 5 lines fill three parts and spill five into a fourth, hence the count of 4.
    OpportunityState state = withLines("A", 3 * perPart + 5);
    repository.save(state);
    EXPECT_EQ(partCount("A"), 4);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(state);
        repository.save(state);
        // Another record saved in between must not confuse what the next save rewrites.
        repository.save(withLines("B", perPart + 2, "Other"));
        // Compared through the saving repository and through a fresh connection.
        EXPECT_EQ(repository.load(), state);
        EXPECT_EQ(stored("A"), state);
        // Parts are the line count rounded up: perPart + 1 lines need 2, and an empty transcript
        // needs 0.
        EXPECT_EQ(partCount("A"),
            static_cast<std::int64_t>((state.sources.size() + perPart - 1) / perPart));
    }
    // B, saved after every step, must still read back exactly.
    EXPECT_EQ(stored("B"), withLines("B", perPart + 2, "Other"));
}

// A repository rewrites only the parts that changed since its own last save; when another
// connection wrote the record in between, the parts it kept are no longer in the file.
TEST_F(TranscriptPartsTest, ASaveAfterAnotherConnectionsWriteStoresTheWholeRecord)
{
    // first saves A and keeps its own view of that save.
    SqliteOpportunityRepository first(storeFile(), clock);
    OpportunityState state = withLines("A", 100);
    first.save(state);
    {
        SqliteOpportunityRepository other(storeFile(), clock);
        // A second connection replaces A with 70 different lines behind first's back.
        other.save(withLines("A", 70, "Restored"));
    }
    state.sources.push_back(makeSource(
        "A", 1, "One more", Channel::meeting, SourceFinality::finalized, 900'000'000.0, "MORE"));
    // With 101 lines now, the check fails if first writes only the parts it thinks changed since
    // its own save.
    first.save(state);
    EXPECT_EQ(stored("A"), state);
}

// A file written before the transcript had parts of its own opens as it is; each record is
// split when it is next saved.
TEST_F(TranscriptPartsTest, AFileOfTheFirstLayoutOpensAndIsSplitOnItsNextSave)
{
    const OpportunityState whole = withLines("A", 50);
    {
        SqliteDatabase database(storeFile());
        // The first layout by hand: only the opportunities table, with no opportunity_sources
        // table.
        database.execute("CREATE TABLE opportunities (id TEXT NOT NULL UNIQUE, "
                         "payload BLOB NOT NULL, updated_at REAL NOT NULL)");
        // Marks the file with the identity and layout number the repository checks on open, so it
        // is accepted rather than refused as notAStore.
        database.execute("PRAGMA application_id = 1315926646");
        database.execute("PRAGMA user_version = 1");
        SqliteStatement insert(
            database, "INSERT INTO opportunities (id, payload, updated_at) VALUES ('A', ?1, 0)");
        // The whole record, sources included, goes into the single payload BLOB.
        insert.bindBlob(1, OpportunityPayload::encode(whole));
        insert.run();
    }
    SqliteOpportunityRepository repository(storeFile(), clock);
    EXPECT_EQ(repository.opportunities().size(), 1u);
    repository.select("A");
    // The old layout loads as it is, before any save.
    EXPECT_EQ(repository.load(), whole);

    OpportunityState next = whole;
    next.sources.push_back(makeSource("A", 1, "After the upgrade", Channel::meeting,
        SourceFinality::finalized, 900'000'000.0, "UP"));
    // The next save splits the 51 lines into parts, expected to be 2.
    repository.save(next);
    EXPECT_EQ(stored("A"), next);
    EXPECT_EQ(partCount("A"), 2);
    SqliteDatabase database(storeFile());
    // The same save raised the file's layout number from 1 to 2.
    EXPECT_EQ(database.pragmaInteger("PRAGMA user_version"), 2);
    SqliteStatement row(database, "SELECT payload FROM opportunities WHERE id = 'A'");
    ASSERT_TRUE(row.step());
    // Once the lines live in parts, the row's payload holds no sources.
    EXPECT_TRUE(OpportunityPayload::decode(row.blob(0)).sources.empty());
}

TEST_F(TranscriptPartsTest, AnIncompleteOrDoubledTranscriptIsRefusedAsDamaged)
{
    struct Case {
        const char* name;
        const char* damage;
    };
    // The first case leaves a gap in A's parts; the second puts a payload with inline sources into
    // A while A's parts remain.
    const Case cases[] = {
        { "a missing part", "DELETE FROM opportunity_sources WHERE part = 1" },
        { "parts beside sources in the payload",
            "UPDATE opportunities SET payload = (SELECT payload FROM opportunities "
            "WHERE id = 'WHOLE') WHERE id = 'A'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(storeFile());
        std::filesystem::remove(storeFile().string() + "-wal");
        std::filesystem::remove(storeFile().string() + "-shm");
        {
            // A repository and a raw connection are open on the file together; the block closes
            // both before the damaged file is reopened.
            SqliteOpportunityRepository repository(storeFile(), clock);
            repository.save(withLines("A", 80));
            SqliteDatabase database(storeFile());
            SqliteStatement whole(database,
                "INSERT INTO opportunities (id, payload, updated_at) VALUES ('WHOLE', ?1, 0)");
            // A helper row whose payload keeps its three sources inline, copied into A by the
            // second case.
            whole.bindBlob(1, OpportunityPayload::encode(withLines("A", 3)));
            whole.run();
            database.execute(c.damage);
        }
        SqliteOpportunityRepository repository(storeFile(), clock);
        repository.select("A");
        try {
            (void)repository.load();
            ADD_FAILURE() << "a damaged transcript was read";
        } catch (const SqliteError& error) {
            // Both kinds of damage are reported as a SqliteError of kind corrupt.
            EXPECT_EQ(error.kind(), SqliteError::Kind::corrupt);
        }
    }
}

// The list needs nothing of the transcript and reads none of it: a part that would fail the
// record's load leaves the list as it was.
TEST_F(TranscriptPartsTest, TheListReadsNoTranscriptPart)
{
    {
        SqliteOpportunityRepository repository(storeFile(), clock);
        repository.save(withLines("A", 40));
    }
    {
        SqliteDatabase database(storeFile());
        // Overwrites part 1 with bytes that fail JSON decoding, as the load below shows.
        database.execute("UPDATE opportunity_sources SET payload = x'5B7B' WHERE part = 1");
    }
    SqliteOpportunityRepository repository(storeFile(), clock);
    // The list still shows A in full because it reads only the record row.
    EXPECT_EQ(repository.opportunities(),
        (std::vector<OpportunitySummary> { { "A", "Acme", "Intake" } }));
    repository.select("A");
    EXPECT_THROW((void)repository.load(), JSONError);
}
