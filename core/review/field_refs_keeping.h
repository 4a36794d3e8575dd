#pragma once

#include "core/record/discovery_record.h"
#include "core/record/validation_record.h"

#include <optional>

// A record the consultant edited by hand keeps the evidence of what they left alone: an entry
// they changed stands on their word (an empty citation list, which never lapses), a removed
// list entry loses its key, and everything else keeps the per-entry citations it had.
namespace norvail {

// `edited` with `fieldRefs` rebuilt from `previous` (the stored record); `edited` unchanged
// when there is no previous record or it had neither per-entry nor record-wide citations. The
// edited record's own `fieldRefs` are discarded, its `sourceRefs` kept.
[[nodiscard]] DiscoveryRecord keepingFieldRefs(
    const DiscoveryRecord& edited, const std::optional<DiscoveryRecord>& previous);
[[nodiscard]] ValidationRecord keepingFieldRefs(
    const ValidationRecord& edited, const std::optional<ValidationRecord>& previous);

} // namespace norvail
