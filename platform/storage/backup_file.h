#pragma once

#include "core/clock/clock.h"
#include "core/record/opportunity_state.h"

#include <filesystem>

// The private backup on disk, where the consultant chose to keep it.
namespace norvail::BackupFile {

// Writes the backup of `state` to `file` atomically, owner-only from the start. Throws the
// encoder's `JSONError` or the file layer's `FileError`; the target is then untouched.
void write(const std::filesystem::path& file, const OpportunityState& state);

// Reads a backup file, at most 64 MiB and refused before reading when larger
// (`EngineError::invalidImport`), and returns the restored copy that
// `BackupArchive::restoreCopy` makes of it. Throws `FileError` for a missing or unreadable
// file and `restoreCopy`'s errors unchanged. Nothing is stored.
[[nodiscard]] OpportunityState restoreCopy(
    const std::filesystem::path& file, IdentifierSource& ids);

} // namespace norvail::BackupFile
