#include "platform/sqlite/sqlite_opportunity_repository.h"

#include "platform/sqlite/sqlite_database.h"

#include "core/storage/opportunity_payload.h"

#include <utility>

namespace norvail {

// "Norv": marks the file as this application's store, so another SQLite file is refused
// instead of being written into.
static constexpr std::int64_t applicationID = 0x4E6F7276;
static constexpr std::int64_t layoutVersion = 1;

static void prepareSchema(SqliteDatabase& database)
{
    SqliteTransaction transaction(database);
    const std::int64_t application = database.pragmaInteger("PRAGMA application_id");
    const std::int64_t layout = database.pragmaInteger("PRAGMA user_version");
    if (application == 0 && layout == 0) {
        if (database.pragmaInteger("SELECT count(*) FROM sqlite_schema") != 0)
            throw SqliteError(
                SqliteError::Kind::notAStore, "the file holds another application's tables");
        // Payload is a BLOB so that SQLite keeps the JSON bytes exactly and can tell a row's
        // size without reading it.
        database.execute("CREATE TABLE opportunities ("
                         "id TEXT NOT NULL UNIQUE, "
                         "payload BLOB NOT NULL, "
                         "updated_at REAL NOT NULL)");
        database.execute("PRAGMA application_id = " + std::to_string(applicationID));
        database.execute("PRAGMA user_version = " + std::to_string(layoutVersion));
        transaction.commit();
        return;
    }
    if (application != applicationID)
        throw SqliteError(SqliteError::Kind::notAStore, "the file is not a Norvail store");
    if (layout != layoutVersion)
        throw SqliteError(
            SqliteError::Kind::notAStore, "the store has a layout this version does not read");
    transaction.commit();
}

SqliteOpportunityRepository::SqliteOpportunityRepository(
    const std::filesystem::path& file, const WallClock& clock)
    : m_database(std::make_unique<SqliteDatabase>(file))
    , m_clock(clock)
{
    prepareSchema(*m_database);
}

SqliteOpportunityRepository::~SqliteOpportunityRepository() = default;

void SqliteOpportunityRepository::select(std::string id)
{
    const std::lock_guard lock(m_mutex);
    m_opportunityID = std::move(id);
}

// The payload of the current row, refused before it is read when it is not a BLOB or is over the
// limit. The statement selects `typeof(payload)` and `length(payload)` as its first two columns
// and, through a CASE on both, the payload itself as the third only when it is a BLOB that fits.
// Norvail writes BLOBs; for a TEXT value `length` counts characters up to the first NUL, so it
// bounds nothing, and such a row (written by another tool) is refused as damaged unread.
static std::string boundedPayload(const SqliteStatement& statement)
{
    if (statement.text(0) != "blob")
        throw SqliteError(SqliteError::Kind::corrupt, "a stored record is not a blob");
    if (statement.integer(1) > SqliteOpportunityRepository::maximumPayloadBytes)
        throw SqliteError(SqliteError::Kind::tooLarge, "a stored record is larger than 64 MiB");
    return statement.blob(2);
}

std::vector<OpportunitySummary> SqliteOpportunityRepository::opportunities()
{
    const std::lock_guard lock(m_mutex);
    SqliteStatement fetch(*m_database,
        "SELECT typeof(payload), length(payload), "
        "CASE WHEN typeof(payload) = 'blob' AND length(payload) <= ?1 THEN payload END "
        "FROM opportunities ORDER BY rowid");
    fetch.bind(1, maximumPayloadBytes);
    std::vector<OpportunitySummary> rows;
    while (fetch.step()) {
        const OpportunityState state = OpportunityPayload::decode(boundedPayload(fetch));
        if (!state.deleted)
            rows.push_back(summaryOf(state));
    }
    return sortedByCompany(std::move(rows));
}

std::optional<OpportunityState> SqliteOpportunityRepository::load()
{
    const std::lock_guard lock(m_mutex);
    SqliteStatement fetch(*m_database,
        "SELECT typeof(payload), length(payload), "
        "CASE WHEN typeof(payload) = 'blob' AND length(payload) <= ?2 THEN payload END "
        "FROM opportunities WHERE id = ?1");
    fetch.bind(1, std::string_view(m_opportunityID));
    fetch.bind(2, maximumPayloadBytes);
    if (!fetch.step())
        return std::nullopt;
    return OpportunityPayload::decodeForLoading(boundedPayload(fetch));
}

void SqliteOpportunityRepository::save(const OpportunityState& state)
{
    // Encoding fails before anything is touched.
    const std::string payload = OpportunityPayload::encode(state);
    const std::lock_guard lock(m_mutex);
    {
        SqliteTransaction transaction(*m_database);
        SqliteStatement upsert(*m_database,
            "INSERT INTO opportunities (id, payload, updated_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (id) DO UPDATE SET payload = excluded.payload, updated_at = "
            "excluded.updated_at");
        upsert.bind(1, std::string_view(state.id));
        upsert.bindBlob(2, payload);
        upsert.bind(3, m_clock.now());
        upsert.run();
        transaction.commit();
    }
    if (state.deleted || state.sources.empty())
        m_purgePending = true;
    if (m_purgePending)
        purgeRemovedText();
}

void SqliteOpportunityRepository::purgeRemovedText()
{
    // The save has committed. Reporting it as failed now would leave the store's committed
    // state behind the file (a saved deletion could then be overwritten by the next command),
    // so a checkpoint that fails (a reader of another connection outlasting the busy wait, a
    // disk error) stays pending and is tried again after the next save.
    try {
        m_database->checkpointAndTruncateLog();
        m_purgePending = false;
    } catch (const SqliteError&) {
        m_purgePending = true;
    }
}

} // namespace norvail
