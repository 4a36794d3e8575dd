#include "platform/sqlite/sqlite_opportunity_repository.h"

#include "platform/sqlite/sqlite_database.h"

#include "core/storage/opportunity_payload.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace norvail {

// "Norv": marks the file as this application's store, so another SQLite file is refused
// instead of being written into.
static constexpr std::int64_t applicationID = 0x4E6F7276;
// Layout 1 kept every record whole in its payload; layout 2 adds the transcript parts. A file of
// layout 1 is taken up as it is: its rows are still read whole, and each is split when it is
// next saved.
static constexpr std::int64_t layoutVersion = 2;

static void createSourceParts(SqliteDatabase& database)
{
    database.execute("CREATE TABLE opportunity_sources ("
                     "opportunity_id TEXT NOT NULL, "
                     "part INTEGER NOT NULL, "
                     "payload BLOB NOT NULL, "
                     "UNIQUE (opportunity_id, part))");
}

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
        createSourceParts(database);
        database.execute("PRAGMA application_id = " + std::to_string(applicationID));
        database.execute("PRAGMA user_version = " + std::to_string(layoutVersion));
        transaction.commit();
        return;
    }
    if (application != applicationID)
        throw SqliteError(SqliteError::Kind::notAStore, "the file is not a Norvail store");
    if (layout == 1) {
        createSourceParts(database);
        database.execute("PRAGMA user_version = " + std::to_string(layoutVersion));
    } else if (layout != layoutVersion) {
        throw SqliteError(
            SqliteError::Kind::notAStore, "the store has a layout this version does not read");
    }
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
// The bytes are SQLite's own, read in place: valid until the statement steps again.
static std::string_view boundedPayload(const SqliteStatement& statement)
{
    if (statement.text(0) != "blob")
        throw SqliteError(SqliteError::Kind::corrupt, "a stored record is not a blob");
    if (statement.integer(1) > SqliteOpportunityRepository::maximumPayloadBytes)
        throw SqliteError(SqliteError::Kind::tooLarge, "a stored record is larger than 64 MiB");
    return statement.blobView(2);
}

// Those three columns, with the limit bound as ?2, for a load.
static constexpr std::string_view boundedPayloadColumns
    = "SELECT typeof(payload), length(payload), "
      "CASE WHEN typeof(payload) = 'blob' AND length(payload) <= ?2 THEN payload END";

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
        if (auto row = OpportunityPayload::decodeSummary(boundedPayload(fetch)))
            rows.push_back(std::move(*row));
    }
    return sortedByCompany(std::move(rows));
}

std::optional<OpportunityState> SqliteOpportunityRepository::load()
{
    const std::lock_guard lock(m_mutex);
    SqliteStatement fetch(
        *m_database, std::string(boundedPayloadColumns) + " FROM opportunities WHERE id = ?1");
    fetch.bind(1, std::string_view(m_opportunityID));
    fetch.bind(2, maximumPayloadBytes);
    if (!fetch.step())
        return std::nullopt;
    std::int64_t total = fetch.integer(1);
    OpportunityState state = OpportunityPayload::decodeForLoading(boundedPayload(fetch));

    SqliteStatement parts(*m_database,
        std::string(boundedPayloadColumns)
            + ", part FROM opportunity_sources WHERE opportunity_id = ?1 ORDER BY part");
    parts.bind(1, std::string_view(m_opportunityID));
    parts.bind(2, maximumPayloadBytes);
    std::int64_t expected = 0;
    while (parts.step()) {
        // A record kept in parts has no sources of its own, and its parts run from 0 without a
        // gap; anything else was not written by this repository.
        if ((expected == 0 && !state.sources.empty()) || parts.integer(3) != expected++)
            throw SqliteError(SqliteError::Kind::corrupt, "a stored transcript is incomplete");
        total += parts.integer(1);
        if (total > maximumPayloadBytes)
            throw SqliteError(SqliteError::Kind::tooLarge, "a stored record is larger than 64 MiB");
        for (Source& source : OpportunityPayload::decodeSources(boundedPayload(parts)))
            state.sources.push_back(std::move(source));
    }
    return state;
}

void SqliteOpportunityRepository::save(const OpportunityState& state)
{
    // Encoding fails before anything is touched.
    const std::string payload = OpportunityPayload::encodeWithoutSources(state);
    const std::lock_guard lock(m_mutex);
    try {
        SqliteTransaction transaction(*m_database);
        SqliteStatement upsert(*m_database,
            "INSERT INTO opportunities (id, payload, updated_at) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (id) DO UPDATE SET payload = excluded.payload, updated_at = "
            "excluded.updated_at");
        upsert.bind(1, std::string_view(state.id));
        upsert.bindBlob(2, payload);
        upsert.bind(3, m_clock.now());
        upsert.run();
        writeSources(state);
        transaction.commit();
    } catch (...) {
        // What the file holds is no longer known for sure: the next save writes every part.
        m_savedID.reset();
        m_savedSources.clear();
        throw;
    }
    m_savedID = state.id;
    m_savedSources = state.sources;
    if (state.deleted || state.sources.empty())
        m_purgePending = true;
    if (m_purgePending)
        purgeRemovedText();
}

// Inside the save's transaction: brings the record's stored parts to `state.sources`.
void SqliteOpportunityRepository::writeSources(const OpportunityState& state)
{
    const SharedList<Source>& sources = state.sources;
    const std::int64_t dataVersion = m_database->pragmaInteger("PRAGMA data_version");
    const bool known = m_savedID == state.id && dataVersion == m_savedDataVersion;
    m_savedDataVersion = dataVersion;
    const auto partsOf
        = [](std::size_t count) { return (count + sourcesPerPart - 1) / sourcesPerPart; };
    const std::size_t parts = partsOf(sources.size());
    const std::size_t savedParts = known ? partsOf(m_savedSources.size()) : 0;
    if (!known || savedParts > parts) {
        SqliteStatement remove(*m_database,
            "DELETE FROM opportunity_sources WHERE opportunity_id = ?1 AND part >= ?2");
        remove.bind(1, std::string_view(state.id));
        remove.bind(2, static_cast<std::int64_t>(known ? parts : 0));
        remove.run();
    }
    // Unchanged parts stay as they are. The saved list holds its elements, so one that is still
    // shared with the new list (the same address) cannot have changed since.
    const auto unchanged = [&](std::size_t part) {
        const std::size_t first = part * sourcesPerPart;
        const std::size_t end = std::min(sources.size(), first + sourcesPerPart);
        if (part >= savedParts || std::min(m_savedSources.size(), first + sourcesPerPart) != end)
            return false;
        for (std::size_t i = first; i < end; ++i)
            if (&sources[i] != &m_savedSources[i] && !(sources[i] == m_savedSources[i]))
                return false;
        return true;
    };
    SqliteStatement upsert(*m_database,
        "INSERT INTO opportunity_sources (opportunity_id, part, payload) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (opportunity_id, part) DO UPDATE SET payload = excluded.payload");
    for (std::size_t part = 0; part < parts; ++part) {
        if (unchanged(part))
            continue;
        const std::string text
            = OpportunityPayload::encodeSources(sources, part * sourcesPerPart, sourcesPerPart);
        upsert.reset();
        upsert.bind(1, std::string_view(state.id));
        upsert.bind(2, static_cast<std::int64_t>(part));
        upsert.bindBlob(3, text);
        upsert.run();
    }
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
