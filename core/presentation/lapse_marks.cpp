/*
 * Decides which record entries carry a lapse mark and which warning each record shows.
 * `savedRecordEvidence` copies the saved discovery and validation records and their lapsed field
 * keys once, sorting the keys so later checks can binary-search them. The mark functions then
 * compare the page's text or entry with that saved copy and mark it only when it matches exactly
 * and its key lapsed. `ownCitation` records whether the saved `fieldRefs` hold that key, and
 * `lapseNoteText` turns it into the note. The warnings read only the saved evidence.
 */
#include "core/presentation/lapse_marks.h"

#include "core/record/record_field_key.h"
#include "core/review/field_lapse.h"

#include <algorithm>

namespace norvail {

namespace {

constexpr std::string_view fieldsWarning
    = "Supporting sources changed. Review the fields marked below before saving or exporting "
      "this record.";
constexpr std::string_view recordWarning
    = "Supporting sources changed. Review this record before saving or exporting it.";

bool contains(const std::vector<std::string>& sorted, std::string_view key)
{
    // Needs `sorted` in ascending order, or the search can miss keys. `std::less<>` compares the
    // stored strings with the view without building a string.
    return std::binary_search(sorted.begin(), sorted.end(), key, std::less<> {});
}

template <typename Refs> bool hasOwnEntry(const Refs& fieldRefs, const std::string& key)
{
    // An absent citation map counts as no citation of the entry's own.
    return fieldRefs && fieldRefs->contains(key);
}

template <typename Entry>
std::optional<LapseMark> listEntryMark(const SavedRecordEvidence& saved,
    const std::vector<Entry>& savedList, const Entry& entry, const std::string& key)
{
    // Only the first saved entry with the same id is compared. The whole entry must be equal, so
    // any edit on the page removes the mark. `saved.discovery` is dereferenced below, so callers
    // must check it holds a record first, as each `entryMark` does.
    const auto match = std::find_if(savedList.begin(), savedList.end(),
        [&entry](const Entry& candidate) { return candidate.id == entry.id; });
    if (match == savedList.end() || !(*match == entry) || !contains(saved.lapsedDiscovery, key))
        return std::nullopt;
    return LapseMark { .ownCitation = hasOwnEntry(saved.discovery->fieldRefs, key) };
}

template <typename Record> const std::string* textOf(const Record& record, std::string_view key)
{
    // Walks the record's text-field table of member pointers; an unknown key gives null, which the
    // callers treat as no mark.
    for (const auto& field : Record::textFields())
        if (field.key == key)
            return &(record.*field.field);
    return nullptr;
}

} // namespace

SavedRecordEvidence savedRecordEvidence(const OpportunityState& state)
{
    SavedRecordEvidence saved;
    saved.discovery = state.discovery;
    saved.validation = state.validation;
    saved.lapsedDiscovery = lapsedDiscoveryFields(state);
    saved.lapsedValidation = lapsedValidationFields(state);
    // The lapse lists are sorted here because `contains` binary-searches them.
    std::sort(saved.lapsedDiscovery.begin(), saved.lapsedDiscovery.end());
    std::sort(saved.lapsedValidation.begin(), saved.lapsedValidation.end());
    // These flags are only read by the warnings, for a saved record without citation maps.
    saved.currentDiscoveryPresent = currentDiscovery(state).has_value();
    saved.currentValidationPresent = currentValidation(state).has_value();
    return saved;
}

std::optional<LapseMark> discoveryFieldMark(
    const SavedRecordEvidence& saved, std::string_view key, std::string_view pageText)
{
    // The mark vanishes once the page text differs from the saved text, even by one character.
    if (!saved.discovery || !contains(saved.lapsedDiscovery, key))
        return std::nullopt;
    const std::string* savedText = textOf(*saved.discovery, key);
    if (savedText == nullptr || *savedText != pageText)
        return std::nullopt;
    return LapseMark { .ownCitation = hasOwnEntry(saved.discovery->fieldRefs, std::string(key)) };
}

std::optional<LapseMark> entryMark(const SavedRecordEvidence& saved, const Stakeholder& person)
{
    if (!saved.discovery)
        return std::nullopt;
    return listEntryMark(saved, saved.discovery->people, person, RecordFieldKey::person(person.id));
}

std::optional<LapseMark> entryMark(const SavedRecordEvidence& saved, const NextStep& step)
{
    if (!saved.discovery)
        return std::nullopt;
    return listEntryMark(
        saved, saved.discovery->nextSteps, step, RecordFieldKey::nextStep(step.id));
}

std::optional<LapseMark> entryMark(const SavedRecordEvidence& saved, const OpenQuestion& question)
{
    // A saved record with no open-question list marks no question.
    if (!saved.discovery || !saved.discovery->openQuestions)
        return std::nullopt;
    return listEntryMark(saved, *saved.discovery->openQuestions, question,
        RecordFieldKey::openQuestion(question.id));
}

std::optional<LapseMark> validationFieldMark(
    const SavedRecordEvidence& saved, std::string_view key, std::string_view pageText)
{
    // The validation record is always present, so only the lapse and the text are checked.
    if (!contains(saved.lapsedValidation, key))
        return std::nullopt;
    const std::string* savedText = textOf(saved.validation, key);
    if (savedText == nullptr || *savedText != pageText)
        return std::nullopt;
    return LapseMark { .ownCitation = hasOwnEntry(saved.validation.fieldRefs, std::string(key)) };
}

std::string_view lapseNoteText(LapseMark mark) noexcept
{
    return mark.ownCitation ? "Its quote changed — review"
                            : "The record's supporting sources changed — review";
}

std::optional<std::string_view> discoveryWarning(const SavedRecordEvidence& saved)
{
    // Lapsed keys give the per-field warning. Without them, a saved record with no citation map
    // gets the whole-record warning only when `currentDiscovery` found nothing.
    if (!saved.discovery)
        return std::nullopt;
    if (!saved.lapsedDiscovery.empty())
        return fieldsWarning;
    if (!saved.discovery->fieldRefs && !saved.currentDiscoveryPresent)
        return recordWarning;
    return std::nullopt;
}

std::optional<std::string_view> validationWarning(const SavedRecordEvidence& saved)
{
    // The same order as `discoveryWarning`, except that a validation record is always present.
    if (!saved.lapsedValidation.empty())
        return fieldsWarning;
    if (saved.validation.fieldRefs)
        return std::nullopt;
    if (!saved.currentValidationPresent)
        return recordWarning;
    return std::nullopt;
}

} // namespace norvail
