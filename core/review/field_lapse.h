#pragma once

#include "core/record/discovery_record.h"
#include "core/record/opportunity_state.h"
#include "core/record/source.h"
#include "core/record/validation_record.h"
#include "core/review/current_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The current view of the discovery and validation records: an entry whose quotes lapsed (a
// corrected source, a superseded or withdrawn claim, a quote that no longer matches) is blanked
// or left out when read, and listed so the record screen can mark it. The stored records stay.
//
// An entry with its own key in `fieldRefs` is judged by that list (an empty list always holds);
// any other entry by the record-wide `sourceRefs` (absent always holds). Lists are judged with
// `premisesCurrent`, contests not allowed.
namespace norvail {

// Lapsed text fields emptied, lapsed people, next steps and open questions left out,
// `fieldRefs` reduced to the lists that hold (present, possibly empty) and `sourceRefs` removed
// when it no longer holds.
[[nodiscard]] DiscoveryRecord currentFields(
    const OpportunityState& state, const DiscoveryRecord& record);
[[nodiscard]] ValidationRecord currentFields(
    const OpportunityState& state, const ValidationRecord& record);

// The stored discovery record as far as it holds; a record judged as a whole (no `fieldRefs`)
// disappears entirely when its `sourceRefs` lapse.
[[nodiscard]] std::optional<DiscoveryRecord> currentDiscovery(const OpportunityState& state);
[[nodiscard]] std::optional<DiscoveryRecord> currentDiscovery(const CurrentRecord& record);
[[nodiscard]] std::optional<ValidationRecord> currentValidation(const OpportunityState& state);
[[nodiscard]] std::optional<ValidationRecord> currentValidation(const CurrentRecord& record);

// Keys of the non-empty entries whose evidence lapsed, in field order; empty for a record
// without `fieldRefs`.
[[nodiscard]] std::vector<std::string> lapsedDiscoveryFields(const OpportunityState& state);
[[nodiscard]] std::vector<std::string> lapsedDiscoveryFields(const CurrentRecord& record);
[[nodiscard]] std::vector<std::string> lapsedValidationFields(const OpportunityState& state);
[[nodiscard]] std::vector<std::string> lapsedValidationFields(const CurrentRecord& record);
[[nodiscard]] bool discoveryFieldIsCurrent(const OpportunityState& state, std::string_view key);
[[nodiscard]] bool validationFieldIsCurrent(const OpportunityState& state, std::string_view key);

} // namespace norvail
