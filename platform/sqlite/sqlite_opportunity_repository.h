#pragma once

#include "core/clock/clock.h"
#include "core/storage/opportunity_repository.h"
#include "core/storage/opportunity_summary.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvail {

class SqliteDatabase;

// The application's opportunity repository: one SQLite store file ("opportunities.store" or
// "demo.store") holding one row per opportunity id with the whole record as its JSON payload and
// the time it was last written. Operations run one at a time (a call waits for the one before
// it); each blocks on the disk, so callers use a worker thread. Failures are `SqliteError`,
// the payload decoder's `JSONError`, or `EngineError::unsupportedSchema` from `load`.
class SqliteOpportunityRepository final : public OpportunityRepository {
public:
    // The largest payload read back; a record this size could not be backed up either.
    static constexpr std::int64_t maximumPayloadBytes = 67'108'864;

    // Opens `file` (created 0600 when missing, in a folder that must exist) and creates the
    // table in a new file. Refuses a file of another application or layout with
    // `SqliteError::notAStore`. `clock` stamps each save and must outlive the repository.
    SqliteOpportunityRepository(const std::filesystem::path& file, const WallClock& clock);
    ~SqliteOpportunityRepository() override;

    // The opportunity that `load` reads; nothing is read now. Empty until called.
    void select(std::string id);

    // Every stored opportunity not marked deleted, sorted by company (`sortedByCompany`). A
    // record whose payload does not decode fails the whole call: the caller keeps what it had.
    [[nodiscard]] std::vector<OpportunitySummary> opportunities();

    // The selected opportunity's record, deleted or not, or nothing when none is stored.
    [[nodiscard]] std::optional<OpportunityState> load() override;

    // Stores `state` under its own id (not the selected one), replacing the earlier payload in
    // one transaction; a failure rolls back and leaves the row as it was. After a save that
    // leaves no transcript in the record (deleted, or no sources), the write-ahead log is
    // checkpointed and emptied, so the removed text is gone from both files.
    void save(const OpportunityState& state) override;

private:
    void purgeRemovedText();

    std::mutex m_mutex;
    std::unique_ptr<SqliteDatabase> m_database;
    const WallClock& m_clock;
    std::string m_opportunityID;
    // A checkpoint blocked by another connection's reader is tried again after the next save.
    bool m_purgePending = false;
};

} // namespace norvail
