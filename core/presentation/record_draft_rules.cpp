/*
 * Supplies the text and rules for reviewing an AI-drafted record: field names and item titles,
 * quote origins, which pending items rest entirely on the lead's own lines, and whether accepting
 * an item would overwrite the consultant's own wording. It also covers field grouping, edit titles
 * and limits, and the lines describing what a draft request sends and may cost. Lead-item
 * selection is one template run over either a list of latest sources or a LatestSourceIndex, so
 * both lookups apply the same test.
 */
#include "core/presentation/record_draft_rules.h"

#include "core/json/json_coding.h"
#include "core/presentation/after_call_rules.h"
#include "core/presentation/cents_ceiling.h"
#include "core/presentation/picker_labels.h"
#include "core/record/consultant_profile.h"
#include "core/record/display_labels.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <algorithm>

namespace norvail {

std::string_view draftFieldName(DraftField field) noexcept
{
    switch (field) {
    case DraftField::person:
        return "Person";
    case DraftField::nextStep:
        return "Next step";
    case DraftField::useCase:
        return "Use case";
    case DraftField::aiRole:
        return "What AI would assist";
    case DraftField::humanReview:
        return "Human review";
    case DraftField::valueHypothesis:
        return "Value hypothesis";
    case DraftField::successCriteria:
        return "Success criteria";
    case DraftField::scope:
        return "Scope";
    case DraftField::outcomeOwner:
        return "Outcome owner";
    case DraftField::reviewer:
        return "Reviewer";
    case DraftField::openQuestion:
        return "Open question";
    }
    // Reached only for a value outside the listed enumerators; it falls back to the open-question
    // name.
    return "Open question";
}

std::string draftItemTitle(const DraftItem& item)
{
    // A person item without person data falls back to the field name "Person".
    if (item.field == DraftField::person && item.person)
        return item.person->name;
    // An open question converted from another field names that field after passing it through
    // lowercased.
    if (item.field == DraftField::openQuestion && item.convertedFrom)
        return fmt::format(
            "Open question \u00b7 was {}", lowercased(draftFieldName(*item.convertedFrom)));
    return std::string(draftFieldName(item.field));
}

std::string nextStepDetails(const DraftNextStep& step)
{
    std::vector<std::string> parts;
    if (!step.owner.empty())
        parts.push_back("Owner: " + step.owner);
    if (!step.originalDate.empty())
        parts.push_back("When: " + step.originalDate);
    // Owner and date are left out when empty, but the agreement label is always appended, so a
    // step with neither reads as just its agreement label.
    parts.push_back(agreementLabel(step.agreement));
    return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

std::string draftQuoteOrigin(const std::vector<Source>& latest, const SourceRef& ref)
{
    // Resolves the cited id to its latest revision; when none is found the origin reads "Source ·
    // “quote”".
    return draftQuoteOrigin(latestSource(latest, ref.id), ref);
}

std::string draftQuoteOrigin(const Source* line, const SourceRef& ref)
{
    return fmt::format("{} \u00b7 \u201c{}\u201d",
        line != nullptr ? SourceLabel::text(*line) : std::string_view("Source"), ref.quote);
}

namespace {

// Whether `item` is one of the lead's, each cited line found through `line` (id to latest
// revision, null when gone).
template <typename FindLine> bool isLeadItem(const DraftItem& item, const FindLine& line)
{
    // Only pending items can qualify. Open questions, proposed next steps, downgraded or converted
    // items, and items citing nothing are never the lead's.
    if (item.status != DraftItemStatus::pending || item.field == DraftField::openQuestion
        || (item.nextStep && item.nextStep->agreement == Agreement::proposed)
        || item.downgraded.value_or(false) || item.convertedFrom || item.refs.empty())
        return false;
    // Every cited line must still exist at the cited revision, be spoken on the lead side and not
    // be a probable echo. One stale, missing or non-lead line disqualifies the whole item.
    return std::all_of(item.refs.begin(), item.refs.end(), [&line](const SourceRef& ref) {
        const Source* source = line(ref.id);
        return source != nullptr && source->revision == ref.revision
            && source->speaker == Speaker::leadSide && !source->isProbableEcho();
    });
}

template <typename FindLine>
std::vector<DraftItem> leadItems(const std::vector<DraftItem>& items, const FindLine& line)
{
    std::vector<DraftItem> result;
    for (const DraftItem& item : items)
        if (isLeadItem(item, line))
            result.push_back(item);
    return result;
}

} // namespace

std::vector<DraftItem> draftItemsFromTheLead(
    const std::vector<DraftItem>& items, const std::vector<Source>& latest)
{
    // Resolves each id through latestSource over the list.
    return leadItems(items, [&latest](const std::string& id) { return latestSource(latest, id); });
}

std::vector<DraftItem> draftItemsFromTheLead(
    const std::vector<DraftItem>& items, const LatestSourceIndex& latest)
{
    // Same test, with each id resolved through the index's find.
    return leadItems(items, [&latest](const std::string& id) { return latest.find(id); });
}

bool draftItemIsFromTheLead(const DraftItem& item, const LatestSourceIndex& latest)
{
    return isLeadItem(item, [&latest](const std::string& id) { return latest.find(id); });
}

namespace {

template <typename Record>
std::optional<std::string> ownWordsAt(
    const Record& record, std::string_view key, std::string_view incoming)
{
    // textFields pairs each key with a member pointer, which is how the record's current text for
    // `key` is read. An unknown key means nothing to replace.
    const auto& fields = Record::textFields();
    const auto found
        = std::ranges::find_if(fields, [&](const auto& field) { return field.key == key; });
    if (found == fields.end())
        return std::nullopt;
    const std::string& current = record.*(found->field);
    // Blank current text, or text equal to the incoming one once both are trimmed, means none of
    // the consultant's wording would be lost.
    if (isBlank(current) || trimmed(current) == trimmed(incoming))
        return std::nullopt;
    const std::string keyText(key);
    // Per-field refs decide when the record has an entry for this key; otherwise the record-wide
    // sourceRefs do. No refs means the text is the consultant's own. An empty list under the key
    // counts as own words, and so does a missing key with sourceRefs absent.
    const bool ownList = record.fieldRefs && record.fieldRefs->contains(keyText);
    const bool ownWord = ownList ? record.fieldRefs->at(keyText).empty()
                                 : !record.sourceRefs || record.sourceRefs->empty();
    if (!ownWord)
        return std::nullopt;
    return current;
}

} // namespace

std::optional<std::string> draftItemReplacesOwnWords(
    const OpportunityState& state, const DraftItem& item)
{
    const std::optional<std::string_view> key = recordKey(item.field);
    if (!key) // people, next steps and open questions add entries of their own
        return std::nullopt;
    // Fields that need the lead side are checked on the validation record, and the rest on the
    // discovery record. When there is no discovery record, nothing is replaced.
    if (needsLeadSide(item.field))
        return ownWordsAt(state.validation, *key, item.text);
    if (!state.discovery)
        return std::nullopt;
    return ownWordsAt(*state.discovery, *key, item.text);
}

std::string replacedWordingLine(std::string_view wording)
{
    return fmt::format("Replaces your wording: \u201c{}\u201d", wording);
}

const std::vector<DraftGroup>& draftGroups()
{
    // Built once on first use and returned by reference, so every caller gets the same groups in
    // this order.
    static const std::vector<DraftGroup> groups = {
        { "People", { DraftField::person } },
        { "Next steps", { DraftField::nextStep } },
        { "Use case & value",
            { DraftField::useCase, DraftField::aiRole, DraftField::humanReview,
                DraftField::valueHypothesis } },
        { "Success criteria & validation",
            { DraftField::successCriteria, DraftField::scope, DraftField::outcomeOwner,
                DraftField::reviewer } },
        { "Open questions", { DraftField::openQuestion } },
    };
    return groups;
}

std::string draftEditTitle(const DraftItem& item)
{
    if (item.field == DraftField::nextStep)
        return "Edit the next step.";
    if (item.field == DraftField::person)
        return fmt::format(
            "Edit {}\u2019s role.", item.person ? item.person->name : std::string("this person"));
    return "Edit before saving.";
}

std::string_view draftEditExplanation(const DraftItem& item) noexcept
{
    if (item.field == DraftField::person)
        return "You change the role. The name stays as the lead said it, with its quote.";
    if (item.field == DraftField::nextStep)
        return "Saved as your proposed step: the drafted owner, date and agreement are not kept. "
               "Add them in the Opportunity record once confirmed.";
    return "Saved as your own words, without the AI's quote.";
}

bool draftEditAllowed(std::string_view text)
{
    // Non-blank text of up to 2,000 graphemes passes: 2,000 is allowed and 2,001 is not.
    return !isBlank(text) && graphemeCount(text) <= 2000;
}

std::string draftConfirmationID(std::string_view sessionID, bool retry)
{
    // The suffix keeps a retry and a manual confirmation of the same session apart, for example
    // "s1#retry" and "s1#manual".
    return fmt::format("{}#{}", sessionID, retry ? "retry" : "manual");
}

std::string draftSendsLine(std::size_t transcriptLines, bool includesProfile)
{
    // Singular only for exactly one: 1 gives "1 finalized transcript line", and 0 gives "0
    // finalized transcript lines".
    return fmt::format("Sends up to {} finalized transcript line{}, related call notes and which "
                       "record fields are already filled{}. The middle of a long call may be "
                       "left out. No audio.",
        transcriptLines, transcriptLines == 1 ? "" : "s",
        includesProfile ? ", plus your expertise profile" : "");
}

std::string draftProviderLine(AIProvider provider, std::string_view model)
{
    return fmt::format("To {} \u00b7 {}", displayName(provider), model);
}

std::string draftCostLine(std::optional<double> maxReservation)
{
    // With no reservation, the line says nothing can be sent instead of naming an amount.
    if (!maxReservation)
        return "Rates for this provider and model are not confirmed, so nothing can be sent. "
               "Confirm them in Settings \u2192 Spending limits.";
    return fmt::format("Reserves at most {} against this call's and today's limits. Norvail uses "
                       "provider-reported usage when available.",
        dollarsRoundedUpToCent(*maxReservation));
}

} // namespace norvail
