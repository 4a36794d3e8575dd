#pragma once

#include "core/clock/clock.h"
#include "core/storage/opportunity_repository.h"
#include "core/storage/opportunity_summary.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvail {

class SqliteDatabase;

// The application's opportunity repository: one SQLite store file ("opportunities.store" or
// "demo.store") holding one row per opportunity id with the record as its JSON payload and the
// time it was last written. The transcript, which is most of a long record and grows by a line
// at a time, is kept beside it in parts of `sourcesPerPart` sources each, so a save rewrites
// only the parts that changed; a row written before the parts existed holds its sources in the
// payload and is read as it is. Operations run one at a time (a call waits for the one before
// it); each blocks on the disk, so callers use a worker thread. Failures are `SqliteError`,
// the payload decoder's `JSONError`, or `EngineError::unsupportedSchema` from `load`.
class SqliteOpportunityRepository final : public OpportunityRepository {
public:
    // The largest payload read back; a record this size could not be backed up either.
    static constexpr std::int64_t maximumPayloadBytes = 67'108'864;
    // Sources in each stored part of a transcript.
    static constexpr std::size_t sourcesPerPart = 32;

    // Opens `file` (created 0600 when missing, in a folder that must exist) and creates the
    // table in a new file. Refuses a file of another application or layout with
    // `SqliteError::notAStore`. `clock` stamps each save and must outlive the repository.
    SqliteOpportunityRepository(const std::filesystem::path& file, const WallClock& clock);
    ~SqliteOpportunityRepository() override;

    // The opportunity that `load` reads; nothing is read now. Empty until called.
    void select(std::string id);

    // Every stored opportunity not marked deleted, sorted by company (`sortedByCompany`). Only
    // each record's list row is decoded (`OpportunityPayload::decodeSummary`), and no transcript
    // part is read. A payload that is refused fails the whole call: the caller keeps what it had.
    [[nodiscard]] std::vector<OpportunitySummary> opportunities();

    // The selected opportunity's record, deleted or not, or nothing when none is stored.
    [[nodiscard]] std::optional<OpportunityState> load() override;

    // Stores `state` under its own id (not the selected one), replacing the earlier record in
    // one transaction; a failure rolls back and leaves the record as it was. Only the transcript
    // parts that differ from this repository's last save of the same record are written, unless
    // another connection has written the file since. After a save that leaves no transcript in
    // the record (deleted, or no sources), the write-ahead log is checkpointed and emptied, so
    // the removed text is gone from both files.
    void save(const OpportunityState& state) override;

private:
    void writeSources(const OpportunityState& state);
    void purgeRemovedText();

    std::mutex m_mutex;
    std::unique_ptr<SqliteDatabase> m_database;
    const WallClock& m_clock;
    std::string m_opportunityID;
    // A checkpoint blocked by another connection's reader is tried again after the next save.
    bool m_purgePending = false;
    // What the last committed save stored, to write only what changed since: the record's id,
    // its sources, and the file's data version then (another connection's commit changes it).
    // Empty when unknown, after a failed save or before the first.
    std::optional<std::string> m_savedID;
    SharedList<Source> m_savedSources;
    std::int64_t m_savedDataVersion = 0;
};

} // namespace norvail
