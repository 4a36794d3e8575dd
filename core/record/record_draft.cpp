/*
 * Answers per-field questions about draft items, checks a whole item list against the draft limits
 * and holds the honorific word set. Each switch names every DraftField with no default, so a new
 * enumerator is caught by switch warnings rather than silently grouped. std::unreachable tells the
 * compiler that no value leaves the switch.
 */
#include "core/record/record_draft.h"

#include "core/json/json_coding.h"
#include "core/record/record_field_key.h"

#include <map>

namespace norvail {

// The three list fields have their own caps in withinLimits; the eight others allow one item each.
bool isSingle(DraftField field) noexcept
{
    switch (field) {
    case DraftField::person:
    case DraftField::nextStep:
    case DraftField::openQuestion:
        return false;
    case DraftField::useCase:
    case DraftField::aiRole:
    case DraftField::humanReview:
    case DraftField::valueHypothesis:
    case DraftField::successCriteria:
    case DraftField::scope:
    case DraftField::outcomeOwner:
    case DraftField::reviewer:
        return true;
    }
    std::unreachable();
}

// True for exactly the four fields whose keys ValidationRecord also stores: successCriteria,
// scope, owner and reviewer.
bool needsLeadSide(DraftField field) noexcept
{
    switch (field) {
    case DraftField::successCriteria:
    case DraftField::scope:
    case DraftField::outcomeOwner:
    case DraftField::reviewer:
        return true;
    case DraftField::person:
    case DraftField::nextStep:
    case DraftField::useCase:
    case DraftField::aiRole:
    case DraftField::humanReview:
    case DraftField::valueHypothesis:
    case DraftField::openQuestion:
        return false;
    }
    std::unreachable();
}

bool isLeadClaim(DraftField field) noexcept
{
    // This is written as an exclusion rather than a switch, so a new enumerator counts as a lead
    // claim unless it is added here.
    return field != DraftField::nextStep && field != DraftField::openQuestion;
}

std::optional<std::string_view> recordKey(DraftField field) noexcept
{
    switch (field) {
    case DraftField::person:
    case DraftField::nextStep:
    case DraftField::openQuestion:
        return std::nullopt;
    case DraftField::useCase:
        return RecordFieldKey::useCase;
    case DraftField::aiRole:
        return RecordFieldKey::aiRole;
    case DraftField::humanReview:
        return RecordFieldKey::humanReview;
    case DraftField::valueHypothesis:
        return RecordFieldKey::valueHypothesis;
    case DraftField::successCriteria:
        return RecordFieldKey::successCriteria;
    case DraftField::scope:
        return RecordFieldKey::scope;
    case DraftField::outcomeOwner:
        // The one field whose key differs from its enumerator name: it is "owner", the key
        // ValidationRecord uses for its owner.
        return RecordFieldKey::owner;
    case DraftField::reviewer:
        return RecordFieldKey::reviewer;
    }
    std::unreachable();
}

bool RecordDraft::withinLimits(const std::vector<DraftItem>& items)
{
    // 23 is the sum of every cap (6 + 4 + 5 + 8 single fields), so this early exit rejects nothing
    // the per-field checks would pass. It only saves counting an overlong list.
    if (items.size() > static_cast<std::size_t>(maxItems))
        return false;
    // operator[] inserts zero for a field not seen yet, so the loop below reads 0 for fields with
    // no item.
    std::map<DraftField, int> counts;
    for (const DraftItem& item : items)
        ++counts[item.field];
    // Every field is visited, not just those present, so each cap is checked. For example, two
    // scope items fail, five open questions pass and six fail.
    for (const DraftField field : allCases<DraftField>()) {
        const int count = counts[field];
        switch (field) {
        case DraftField::person:
            if (count > maxPeople)
                return false;
            break;
        case DraftField::nextStep:
            if (count > maxNextSteps)
                return false;
            break;
        case DraftField::openQuestion:
            if (count > maxOpenQuestions)
                return false;
            break;
        case DraftField::useCase:
        case DraftField::aiRole:
        case DraftField::humanReview:
        case DraftField::valueHypothesis:
        case DraftField::successCriteria:
        case DraftField::scope:
        case DraftField::outcomeOwner:
        case DraftField::reviewer:
            if (count > 1)
                return false;
            break;
        }
    }
    return true;
}

const std::set<std::string, std::less<>>& nameHonorifics()
{
    // This function-local static is built once on the first call, even when first calls run
    // concurrently. std::less<> lets callers look up a string_view without building a string.
    // Matching is by exact bytes, so a word matches only in lower case, including the UTF-8 forms
    // "doña" and "señor".
    static const std::set<std::string, std::less<>> words = { "dr", "mr", "mrs", "ms", "miss", "mx",
        "prof", "sir", "dra", "sr", "sra", "srta", "don", "doña", "doctor", "doctora", "señor",
        "señora", "licenciado", "licenciada", "lic", "ing" };
    return words;
}

} // namespace norvail
