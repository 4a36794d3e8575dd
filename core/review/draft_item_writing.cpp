/*
 * Writes one approved draft item into the opportunity's discovery or validation record. write
 * chooses the text and citations, then sends lead-side fields to writeValidation and every other
 * field to writeDiscovery. Both writers find text members through textMember, which maps a record
 * key to a pointer to member through the record type's textFields table. Each writer stores the
 * item's citations in fieldRefs under the entry's key and sets reviewedAt.
 */
#include "core/review/draft_item_writing.h"

#include "core/record/discovery_record.h"
#include "core/record/record_field_key.h"
#include "core/record/source.h"
#include "core/record/validation_record.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <string_view>
#include <vector>

namespace norvail {

using FieldRefs = std::map<std::string, std::vector<SourceRef>>;

// Returns a pointer to member, so one lookup serves any value of Record; the key must be among
// textFields' keys, which the assert checks in debug builds.
template <typename Record> static std::string Record::*textMember(std::string_view key)
{
    const auto& fields = Record::textFields();
    const auto found
        = std::ranges::find_if(fields, [&](const auto& field) { return field.key == key; });
    assert(found != fields.end() && "a draft field names a text field of its record");
    return found->field;
}

static void writeValidation(ValidationRecord& record, std::string_view key, std::string text,
    std::vector<SourceRef> refs, Date now)
{
    record.*textMember<ValidationRecord>(key) = std::move(text);
    // fieldRefs is optional: the first write creates an empty map, and a later write under the
    // same key replaces that key's citations.
    FieldRefs& fieldRefs = record.fieldRefs ? *record.fieldRefs : record.fieldRefs.emplace();
    fieldRefs[std::string(key)] = std::move(refs);
    record.reviewedAt = now;
}

static void writeDiscovery(DiscoveryRecord& record, const DraftItem& item, bool overridden,
    std::string text, std::vector<SourceRef> refs, Date now)
{
    FieldRefs& fieldRefs = record.fieldRefs ? *record.fieldRefs : record.fieldRefs.emplace();
    // Entries are matched by the item's id, so writing the same item twice leaves one entry, at
    // the end of its list.
    const auto hasItemID = [&](const auto& entry) { return entry.id == item.id; };
    switch (item.field) {
    case DraftField::person: {
        std::erase_if(record.people, hasItemID);
        // The item text becomes the stakeholder's role; the name comes from the person payload.
        record.people.push_back(Stakeholder { .id = item.id,
            .name = item.person ? item.person->name : std::string(),
            .role = std::move(text),
            .access = {} });
        // Each person, next step and open question gets its own key, so its citations are judged
        // apart from the other entries.
        fieldRefs[RecordFieldKey::person(item.id)] = std::move(refs);
        break;
    }
    case DraftField::nextStep: {
        std::erase_if(record.nextSteps, hasItemID);
        NextStep step;
        step.id = item.id;
        step.purpose = std::move(text);
        // With an override the step keeps NextStep's defaults for owner, agreement and original
        // date, matching the empty citations write gives a non-person field.
        if (!overridden && item.nextStep) {
            step.owner = item.nextStep->owner;
            step.agreement = item.nextStep->agreement;
            step.originalDate = item.nextStep->originalDate;
        }
        record.nextSteps.push_back(std::move(step));
        fieldRefs[RecordFieldKey::nextStep(item.id)] = std::move(refs);
        break;
    }
    case DraftField::openQuestion: {
        // The open question list is optional and is created on the first write.
        std::vector<OpenQuestion>& questions
            = record.openQuestions ? *record.openQuestions : record.openQuestions.emplace();
        std::erase_if(questions, hasItemID);
        questions.push_back(OpenQuestion { .id = item.id, .text = std::move(text) });
        fieldRefs[RecordFieldKey::openQuestion(item.id)] = std::move(refs);
        break;
    }
    case DraftField::useCase:
    case DraftField::aiRole:
    case DraftField::humanReview:
    case DraftField::valueHypothesis: {
        const std::string_view key = *recordKey(item.field);
        // These four fields are plain text members, found through their record key in
        // DiscoveryRecord's table.
        record.*textMember<DiscoveryRecord>(key) = std::move(text);
        fieldRefs[std::string(key)] = std::move(refs);
        break;
    }
    case DraftField::successCriteria:
    case DraftField::scope:
    case DraftField::outcomeOwner:
    case DraftField::reviewer:
        // write sends lead-side fields to writeValidation before calling here, so this case only
        // keeps the switch complete.
        assert(false && "lead-side fields are written to the validation record");
        break;
    }
    record.reviewedAt = now;
}

void write(OpportunityState& state, const DraftItem& item,
    const std::optional<std::string>& override, Date now)
{
    // Example: an override of "Call Tuesday" on a next step is written with no citations; on a
    // person it becomes the role and keeps the item's quotes.
    std::string text = override ? *override : item.text;
    // The consultant's own words stand on their word alone; a person edited is still the person
    // the quotes name.
    std::vector<SourceRef> refs
        = (!override || item.field == DraftField::person) ? item.refs : std::vector<SourceRef> {};
    if (needsLeadSide(item.field)) {
        writeValidation(
            state.validation, *recordKey(item.field), std::move(text), std::move(refs), now);
        return;
    }
    // Discovery is optional and created empty on first write; validation is a plain member of the
    // state and needs no creation.
    DiscoveryRecord& record = state.discovery ? *state.discovery : state.discovery.emplace();
    writeDiscovery(record, item, override.has_value(), std::move(text), std::move(refs), now);
}

} // namespace norvail
