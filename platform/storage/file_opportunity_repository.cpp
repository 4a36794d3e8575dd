/*
 * Stores one opportunity record as a JSON file. `load` reads at most `maximumBytes` and decodes it
 * with the payload decoder; `save` encodes the record and writes it atomically. Both take the same
 * mutex, so a save and a load never interleave.
 */
#include "platform/storage/file_opportunity_repository.h"

#include "platform/files/atomic_file.h"

#include "core/storage/opportunity_payload.h"

#include <utility>

namespace norvail {

FileOpportunityRepository::FileOpportunityRepository(std::filesystem::path file)
    : m_file(std::move(file))
{
}

std::optional<OpportunityState> FileOpportunityRepository::load()
{
    const std::lock_guard lock(m_mutex);
    std::string payload;
    try {
        payload = readFileBounded(m_file, maximumBytes);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::notFound)
            return std::nullopt;
        throw;
    }
    return OpportunityPayload::decodeForLoading(payload);
}

void FileOpportunityRepository::save(const OpportunityState& state)
{
    const std::lock_guard lock(m_mutex);
    // A bare file name has no parent folder to create.
    if (m_file.has_parent_path())
        createPrivateFolder(m_file.parent_path());
    writeFileAtomically(m_file, OpportunityPayload::encode(state));
}

} // namespace norvail
