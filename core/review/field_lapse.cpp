/*
 * Works out which entries of the stored discovery and validation records still rest on current
 * premises, and returns copies with the lapsed entries removed. Verdicts judges one record: an
 * entry with its own citation list in fieldRefs holds when that list's premises are current with
 * contests refused, and any other entry falls back on the record-wide verdict. That verdict holds
 * when sourceRefs is absent or current. The currentFields functions build the reduced copies; the
 * lapsed functions list keys of present entries that fail. Each overload taking a bare state
 * builds a one-off CurrentRecord.
 */
#include "core/review/field_lapse.h"

#include "core/record/record_field_key.h"

#include <algorithm>
#include <map>

namespace norvail {

namespace {

using FieldRefs = std::map<std::string, std::vector<SourceRef>>;

// The verdicts of one record's entries.
class Verdicts {
public:
    // The record-wide verdict is computed once here, and an absent sourceRefs counts as holding.
    Verdicts(const CurrentRecord& current, const std::optional<FieldRefs>& fieldRefs,
        const std::optional<std::vector<SourceRef>>& sourceRefs)
        : m_current(current)
        , m_fieldRefs(fieldRefs)
        , m_recordHolds(
              !sourceRefs || current.premisesCurrent(*sourceRefs, ContestedPremises::refused))
    {
    }

    [[nodiscard]] bool recordHolds() const { return m_recordHolds; }

    // Example: "useCase" with its own list citing a superseded revision gives false even when the
    // record holds; a key with no list of its own gives the record's verdict.
    [[nodiscard]] bool holds(const std::string& key) const
    {
        if (m_fieldRefs) {
            const auto found = m_fieldRefs->find(key);
            if (found != m_fieldRefs->end())
                return m_current.premisesCurrent(found->second, ContestedPremises::refused);
        }
        return m_recordHolds;
    }

    // The lists that still hold, present even when the record had none.
    [[nodiscard]] FieldRefs holdingFieldRefs() const
    {
        FieldRefs kept;
        if (m_fieldRefs) {
            for (const auto& [key, refs] : *m_fieldRefs) {
                if (m_current.premisesCurrent(refs, ContestedPremises::refused))
                    kept.emplace(key, refs);
            }
        }
        return kept;
    }

private:
    // Both are references, so a Verdicts must not outlive the record and CurrentRecord it was
    // built from.
    const CurrentRecord& m_current;
    const std::optional<FieldRefs>& m_fieldRefs;
    bool m_recordHolds;
};

template <typename Record> void clearLapsedTextFields(Record& record, const Verdicts& verdicts)
{
    for (const auto& field : Record::textFields()) {
        // A text field is emptied, not removed; one without its own list lapses together with the
        // record.
        if (!verdicts.holds(std::string(field.key)))
            (record.*field.field).clear();
    }
}

template <typename Record> void reduceCitations(Record& record, const Verdicts& verdicts)
{
    // Safe to overwrite: the verdicts read the stored record's fieldRefs, not this copy's.
    record.fieldRefs = verdicts.holdingFieldRefs();
    // Record-wide citations that no longer hold are dropped so the copy does not keep citing them.
    if (!verdicts.recordHolds())
        record.sourceRefs.reset();
}

DiscoveryRecord currentDiscoveryFields(const CurrentRecord& current, const DiscoveryRecord& stored)
{
    const Verdicts verdicts(current, stored.fieldRefs, stored.sourceRefs);
    DiscoveryRecord record = stored;
    clearLapsedTextFields(record, verdicts);
    // List entries are removed whole, each judged under its own RecordFieldKey.
    std::erase_if(record.people, [&](const Stakeholder& person) {
        return !verdicts.holds(RecordFieldKey::person(person.id));
    });
    std::erase_if(record.nextSteps,
        [&](const NextStep& step) { return !verdicts.holds(RecordFieldKey::nextStep(step.id)); });
    if (record.openQuestions) {
        std::erase_if(*record.openQuestions, [&](const OpenQuestion& question) {
            return !verdicts.holds(RecordFieldKey::openQuestion(question.id));
        });
    }
    reduceCitations(record, verdicts);
    return record;
}

ValidationRecord currentValidationFields(
    const CurrentRecord& current, const ValidationRecord& stored)
{
    const Verdicts verdicts(current, stored.fieldRefs, stored.sourceRefs);
    ValidationRecord record = stored;
    clearLapsedTextFields(record, verdicts);
    reduceCitations(record, verdicts);
    return record;
}

} // namespace

DiscoveryRecord currentFields(const OpportunityState& state, const DiscoveryRecord& record)
{
    return currentDiscoveryFields(CurrentRecord(state), record);
}

ValidationRecord currentFields(const OpportunityState& state, const ValidationRecord& record)
{
    return currentValidationFields(CurrentRecord(state), record);
}

std::optional<DiscoveryRecord> currentDiscovery(const CurrentRecord& current)
{
    const OpportunityState& state = current.state();
    if (!state.discovery)
        return std::nullopt;
    const DiscoveryRecord& stored = *state.discovery;
    // With per-field citations the record is reduced entry by entry; without them it stands or
    // falls whole, and a lapsed sourceRefs yields no record at all.
    if (stored.fieldRefs)
        return currentDiscoveryFields(current, stored);
    if (!stored.sourceRefs
        || current.premisesCurrent(*stored.sourceRefs, ContestedPremises::refused))
        return stored;
    return std::nullopt;
}

std::optional<DiscoveryRecord> currentDiscovery(const OpportunityState& state)
{
    return currentDiscovery(CurrentRecord(state));
}

std::optional<ValidationRecord> currentValidation(const CurrentRecord& current)
{
    const OpportunityState& state = current.state();
    // Unlike discovery, the validation record is always present in the state.
    const ValidationRecord& stored = state.validation;
    if (stored.fieldRefs)
        return currentValidationFields(current, stored);
    if (!stored.sourceRefs
        || current.premisesCurrent(*stored.sourceRefs, ContestedPremises::refused))
        return stored;
    return std::nullopt;
}

std::optional<ValidationRecord> currentValidation(const OpportunityState& state)
{
    return currentValidation(CurrentRecord(state));
}

std::vector<std::string> lapsedDiscoveryFields(const CurrentRecord& current)
{
    const OpportunityState& state = current.state();
    std::vector<std::string> lapsed;
    // A record without fieldRefs reports nothing here, even when its sourceRefs lapsed; that case
    // shows as currentDiscovery returning nothing.
    if (!state.discovery || !state.discovery->fieldRefs)
        return lapsed;
    const DiscoveryRecord& record = *state.discovery;
    const Verdicts verdicts(current, record.fieldRefs, record.sourceRefs);
    std::vector<std::string> candidates;
    for (const auto& field : DiscoveryRecord::textFields()) {
        // Empty text fields are never candidates; every list entry is.
        if (!(record.*field.field).empty())
            candidates.emplace_back(field.key);
    }
    for (const Stakeholder& person : record.people)
        candidates.push_back(RecordFieldKey::person(person.id));
    for (const NextStep& step : record.nextSteps)
        candidates.push_back(RecordFieldKey::nextStep(step.id));
    if (record.openQuestions) {
        for (const OpenQuestion& question : *record.openQuestions)
            candidates.push_back(RecordFieldKey::openQuestion(question.id));
    }
    // Keys come out in candidate order: text fields in table order, then people, next steps and
    // open questions.
    for (std::string& key : candidates) {
        if (!verdicts.holds(key))
            lapsed.push_back(std::move(key));
    }
    return lapsed;
}

std::vector<std::string> lapsedDiscoveryFields(const OpportunityState& state)
{
    return lapsedDiscoveryFields(CurrentRecord(state));
}

std::vector<std::string> lapsedValidationFields(const CurrentRecord& current)
{
    const OpportunityState& state = current.state();
    std::vector<std::string> lapsed;
    const ValidationRecord& record = state.validation;
    if (!record.fieldRefs)
        return lapsed;
    const Verdicts verdicts(current, record.fieldRefs, record.sourceRefs);
    for (const auto& field : ValidationRecord::textFields()) {
        std::string key(field.key);
        if (!(record.*field.field).empty() && !verdicts.holds(key))
            lapsed.push_back(std::move(key));
    }
    return lapsed;
}

std::vector<std::string> lapsedValidationFields(const OpportunityState& state)
{
    return lapsedValidationFields(CurrentRecord(state));
}

bool discoveryFieldIsCurrent(const OpportunityState& state, std::string_view key)
{
    // Rebuilds the whole lapsed list on each call; a key that names no present entry counts as
    // current.
    const std::vector<std::string> lapsed = lapsedDiscoveryFields(state);
    return std::find(lapsed.begin(), lapsed.end(), key) == lapsed.end();
}

bool validationFieldIsCurrent(const OpportunityState& state, std::string_view key)
{
    const std::vector<std::string> lapsed = lapsedValidationFields(state);
    return std::find(lapsed.begin(), lapsed.end(), key) == lapsed.end();
}

} // namespace norvail
