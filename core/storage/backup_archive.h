#pragma once

#include "core/clock/clock.h"
#include "core/record/opportunity_state.h"

#include <cstddef>
#include <string>
#include <string_view>

// The private backup of one opportunity: a JSON file the consultant keeps wherever they choose,
// holding that opportunity's record and nothing else (no settings, keys, consent log, usage
// ledger or expertise profile). A restore never overwrites: it yields a separate copy with a
// new identity.
namespace norvail::BackupArchive {

inline constexpr std::string_view format = "norvail-backup";
inline constexpr std::int64_t version = 1;
// The largest backup that is decoded.
inline constexpr std::size_t maximumBytes = 67'108'864;

// The file's bytes: {"format", "state", "version"} pretty-printed with the keys of every object
// sorted. Throws `JSONError` for a number JSON cannot hold.
[[nodiscard]] std::string encode(const OpportunityState& state);

// Checks a backup and returns the copy to store beside the original: phase stopped, new
// generation and id from `ids`, no cue, no insights, " (restored copy)" after the title, and
// every source revision and proposal pointing at the new id; everything else unchanged.
// Throws `EngineError::invalidImport` for more than `maximumBytes` (before decoding), the
// decoder's `JSONError` for a document that does not read, and `EngineError::unsupportedSchema`
// for another format or version, a record schema other than 1, or a deleted record.
[[nodiscard]] OpportunityState restoreCopy(std::string_view data, IdentifierSource& ids);

} // namespace norvail::BackupArchive
