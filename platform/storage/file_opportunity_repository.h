#pragma once

#include "core/storage/opportunity_repository.h"

#include <filesystem>
#include <mutex>

namespace norvail {

// A repository over one JSON file holding one opportunity's record, usable without the SQLite
// store. Operations run one at a time. Failures are the file layer's `FileError`, the decoder's
// `JSONError` and `EngineError::unsupportedSchema` from `load`.
class FileOpportunityRepository final : public OpportunityRepository {
public:
    // The largest file that is read; a record this size could not be backed up either.
    static constexpr std::size_t maximumBytes = 67'108'864;

    // Keeps the file's location; nothing is read.
    explicit FileOpportunityRepository(std::filesystem::path file);

    // Nothing when there is no file; otherwise the record, refused when its schema is not 1.
    [[nodiscard]] std::optional<OpportunityState> load() override;

    // Creates missing folders (0700), then replaces the file atomically with an owner-only one,
    // so a failure leaves the old file whole.
    void save(const OpportunityState& state) override;

private:
    std::mutex m_mutex;
    std::filesystem::path m_file;
};

} // namespace norvail
