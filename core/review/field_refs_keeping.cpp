/*
 * Rebuilds the per-entry citation map of a hand-edited record from the stored record. startingRefs
 * picks the map to start from. clearChangedTextFields and clearChangedEntries give changed entries
 * an empty list and drop the keys of removed list entries. withRefs writes the result into the
 * edited copy, restoring the stored map when nothing changed. Discovery records compare text
 * fields, people, next steps and open questions; validation records compare only text fields.
 */
#include "core/review/field_refs_keeping.h"

#include "core/record/record_field_key.h"
#include "core/record/source.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace norvail {

using FieldRefs = std::map<std::string, std::vector<SourceRef>>;

// The map to start from: the stored per-entry citations, or an empty map for a record judged
// by its record-wide citations; nothing when the stored record cites nothing at all.
template <typename Record> static std::optional<FieldRefs> startingRefs(const Record& previous)
{
    if (previous.fieldRefs)
        return previous.fieldRefs;
    // A record that had only record-wide citations starts from an empty map, so only the entries
    // the edit touches gain keys and every untouched entry stays judged by `sourceRefs`.
    if (previous.sourceRefs)
        return FieldRefs {};
    return std::nullopt;
}

template <typename Record>
static void clearChangedTextFields(FieldRefs& refs, const Record& edited, const Record& previous)
{
    for (const auto& field : Record::textFields()) {
        // Each textFields entry pairs a key with a member pointer; a changed value gets an empty
        // list even if it had no key before.
        if (edited.*field.field != previous.*field.field)
            refs[std::string(field.key)] = {};
    }
}

template <typename Entry, typename KeyOf>
static void clearChangedEntries(FieldRefs& refs, const std::vector<Entry>& edited,
    const std::vector<Entry>& previous, KeyOf keyOf)
{
    for (const Entry& entry : edited) {
        const auto before
            = std::ranges::find_if(previous, [&](const Entry& old) { return old.id == entry.id; });
        // An entry counts as changed when its id is new or its value differs from the stored entry
        // with the same id, so newly added entries also get an empty list.
        if (before == previous.end() || !(*before == entry))
            refs[keyOf(entry.id)] = {};
    }
    // Entries whose id is gone lose their key entirely; erasing a key that was never present does
    // nothing.
    for (const Entry& old : previous) {
        const bool kept
            = std::ranges::any_of(edited, [&](const Entry& entry) { return entry.id == old.id; });
        if (!kept)
            refs.erase(keyOf(old.id));
    }
}

// The updated map when it differs from where it started, else the stored map as it was.
template <typename Record>
static Record withRefs(
    Record edited, const Record& previous, const FieldRefs& start, FieldRefs updated)
{
    // The comparison is against `start` rather than the stored map: with no change, a record that
    // had only `sourceRefs` keeps `fieldRefs` absent instead of gaining an empty map.
    if (updated != start)
        edited.fieldRefs = std::move(updated);
    else
        edited.fieldRefs = previous.fieldRefs;
    return edited;
}

DiscoveryRecord keepingFieldRefs(
    const DiscoveryRecord& edited, const std::optional<DiscoveryRecord>& previous)
{
    if (!previous)
        return edited;
    const std::optional<FieldRefs> start = startingRefs(*previous);
    if (!start)
        return edited;
    FieldRefs updated = *start;
    clearChangedTextFields(updated, edited, *previous);
    clearChangedEntries(updated, edited.people, previous->people, RecordFieldKey::person);
    clearChangedEntries(updated, edited.nextSteps, previous->nextSteps, RecordFieldKey::nextStep);
    // An absent open-question list compares as an empty one, so adding the first question counts
    // as an added entry.
    clearChangedEntries(updated, edited.openQuestions.value_or(std::vector<OpenQuestion> {}),
        previous->openQuestions.value_or(std::vector<OpenQuestion> {}),
        RecordFieldKey::openQuestion);
    return withRefs(edited, *previous, *start, std::move(updated));
}

ValidationRecord keepingFieldRefs(
    const ValidationRecord& edited, const std::optional<ValidationRecord>& previous)
{
    if (!previous)
        return edited;
    const std::optional<FieldRefs> start = startingRefs(*previous);
    if (!start)
        return edited;
    FieldRefs updated = *start;
    clearChangedTextFields(updated, edited, *previous);
    return withRefs(edited, *previous, *start, std::move(updated));
}

} // namespace norvail
