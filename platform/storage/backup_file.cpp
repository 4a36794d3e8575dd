/*
 * Writes and reads the consultant's backup file. `write` hands the encoded archive to the atomic
 * file writer. `restoreCopy` reads the file under the archive's own size limit and then decodes
 * it, so a file backup and one passed in memory meet the same size refusal.
 */
#include "platform/storage/backup_file.h"

#include "platform/files/atomic_file.h"

#include "core/record/engine_error.h"
#include "core/storage/backup_archive.h"

namespace norvail::BackupFile {

void write(const std::filesystem::path& file, const OpportunityState& state)
{
    writeFileAtomically(file, BackupArchive::encode(state));
}

OpportunityState restoreCopy(const std::filesystem::path& file, IdentifierSource& ids)
{
    std::string data;
    try {
        data = readFileBounded(file, BackupArchive::maximumBytes);
    } catch (const FileError& error) {
        // The same refusal as an oversized backup handed over in memory.
        if (error.kind() == FileError::Kind::tooLarge)
            throw EngineError(EngineError::Kind::invalidImport);
        throw;
    }
    return BackupArchive::restoreCopy(data, ids);
}

} // namespace norvail::BackupFile
