#pragma once

#include "core/record/discovery_record.h"
#include "core/record/opportunity_state.h"
#include "core/record/validation_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// When the record page marks an entry whose evidence lapsed, and what the marks and warnings
// say. The saved side (`SavedRecordEvidence`) is worked out once per published state; the marks
// then only compare the page's copy of an entry with the saved one, so a keystroke costs a
// string comparison and a look-up.
namespace norvail {

// What the marks read of the saved records.
struct SavedRecordEvidence {
    std::optional<DiscoveryRecord> discovery;
    ValidationRecord validation;
    // Sorted, for look-ups.
    std::vector<std::string> lapsedDiscovery;
    std::vector<std::string> lapsedValidation;
    bool currentDiscoveryPresent = false;
    bool currentValidationPresent = false;
};

[[nodiscard]] SavedRecordEvidence savedRecordEvidence(const OpportunityState& state);

// A mark under an entry: `ownCitation` tells whether the entry has its own citation list.
struct LapseMark {
    bool ownCitation = true;

    friend bool operator==(const LapseMark&, const LapseMark&) = default;
};

// The mark of a discovery text field showing `pageText`: only for a saved record whose field
// lapsed and still reads exactly the same.
[[nodiscard]] std::optional<LapseMark> discoveryFieldMark(
    const SavedRecordEvidence& saved, std::string_view key, std::string_view pageText);
// The mark of a list entry as the page holds it: only when the saved record's first entry with
// its id is equal in every field and lapsed.
[[nodiscard]] std::optional<LapseMark> entryMark(
    const SavedRecordEvidence& saved, const Stakeholder& person);
[[nodiscard]] std::optional<LapseMark> entryMark(
    const SavedRecordEvidence& saved, const NextStep& step);
[[nodiscard]] std::optional<LapseMark> entryMark(
    const SavedRecordEvidence& saved, const OpenQuestion& question);
[[nodiscard]] std::optional<LapseMark> validationFieldMark(
    const SavedRecordEvidence& saved, std::string_view key, std::string_view pageText);

// "Its quote changed — review" or "The record's supporting sources changed — review".
[[nodiscard]] std::string_view lapseNoteText(LapseMark mark) noexcept;
inline constexpr std::string_view lapseNoteHelp
    = "Hidden from exports until you edit it. Saving it unchanged keeps it hidden.";

// The warning line of each record, from the saved state alone.
[[nodiscard]] std::optional<std::string_view> discoveryWarning(const SavedRecordEvidence& saved);
[[nodiscard]] std::optional<std::string_view> validationWarning(const SavedRecordEvidence& saved);

} // namespace norvail
