/*
 * Turns a model's record-draft answer into a RecordDraft the engine accepts. decodeDraft checks
 * size, profile and the draft contract, then parses the "items" array leniently and builds the
 * shared Evidence from the input's window. Each wire item then goes through checkedEntry, which
 * trims its fields, verifies its quotes against usable window pieces, and applies the rules for
 * persons, next steps and lead-side facts. Surviving entries are added first come, first served
 * while RecordDraft::withinLimits holds. The finished draft is then sent to a trial engine built
 * on a copy of the state, so a refusal is thrown before anything is returned.
 */
#include "core/coaching_request/draft_answer.h"

#include "core/coaching_request/citation_check.h"
#include "core/coaching_request/coaching_contract.h"
#include "core/coaching_request/lenient_item.h"
#include "core/engine/opportunity_engine.h"
#include "core/grounding/model_text_checks.h"
#include "core/json/json_coding.h"
#include "core/provider/gemini_error.h"
#include "core/provider/provider_answer.h"
#include "core/record/consultant_profile.h"
#include "core/record/engine_error.h"
#include "core/record/quote_limit.h"
#include "core/record/source_json.h"
#include "core/review/current_record.h"
#include "core/review/draft_acceptance.h"
#include "core/review/field_lapse.h"
#include "core/text/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvail {

namespace {

// One entry as the model wrote it; "name", "owner", "agreement" and "date" may be null or
// missing.
struct WireItem {
    DraftField field = DraftField::openQuestion;
    std::string text;
    std::vector<SourceRef> refs;
    std::optional<std::string> name;
    std::optional<std::string> owner;
    std::optional<Agreement> agreement;
    std::optional<std::string> date;
};

// The fixed texts every entry of one answer is judged against; the pieces point into the
// input's window, which outlives the reading.
struct Evidence {
    // Window pieces that are not probable echoes. Only these can back a citation, and the pointers
    // stay valid while the input lives.
    std::vector<const Source*> usablePieces;
    // All window texts joined by newlines, echoes included. An uncited item's numbers and every
    // item's specifics are checked against this text.
    std::string windowText;
    // The sanitized consultant profile. It is added to the known text only for aiRole entries.
    std::string profile;
};

} // namespace

// Reads one answer element. The model's nullable keys become empty optionals, so null and missing
// keys are read alike.
template <> struct JSONCoder<WireItem> {
    static WireItem decode(const Json& value)
    {
        return WireItem { field<DraftField>(value, "field"), field<std::string>(value, "text"),
            field<std::vector<SourceRef>>(value, "refs"), optionalField<std::string>(value, "name"),
            optionalField<std::string>(value, "owner"),
            optionalField<Agreement>(value, "agreement"),
            optionalField<std::string>(value, "date") };
    }
};

// Limits on the optional fields, in graphemes. maxNameWords counts every word of a name,
// honorifics included.
static constexpr std::size_t maxOwnerCharacters = 200;
static constexpr std::size_t maxDateCharacters = 120;
static constexpr std::size_t maxNameCharacters = 120;
static constexpr std::size_t maxNameWords = 6;

[[noreturn]] static void invalidResponse()
{
    throw GeminiError(GeminiError::Kind::invalidResponse);
}

// Accepts the ASCII apostrophe and the typographic right single quotation mark, U+2019.
static bool isApostrophe(std::string_view character)
{
    return character == "'" || character == "\u2019";
}

// The text lower-cased and cut into runs of letters and apostrophes. Apostrophes that only wrap
// a word ('Ana') are not part of it, so a name quoted that way still matches its quote.
static std::vector<std::string> words(std::string_view text)
{
    const std::string lower = lowercased(text);
    std::vector<std::string> out;
    std::string word;
    const auto finish = [&] {
        std::string_view bare = word;
        // Strips apostrophes that wrap the word. Each step removes one byte for the ASCII mark or
        // the three UTF-8 bytes of U+2019, so inner apostrophes such as in o'neil stay.
        while (!bare.empty() && (bare.starts_with('\'') || bare.starts_with("\u2019")))
            bare.remove_prefix(bare.starts_with('\'') ? 1 : std::string_view("\u2019").size());
        while (!bare.empty() && (bare.ends_with('\'') || bare.ends_with("\u2019")))
            bare.remove_suffix(bare.ends_with('\'') ? 1 : std::string_view("\u2019").size());
        if (!bare.empty())
            out.emplace_back(bare);
        word.clear();
    };
    // Steps through graphemes rather than bytes, so multi-byte letters stay whole. For example,
    // "Dr. 'Ana' O'Neil" yields dr, ana and o'neil.
    const std::vector<std::size_t> bounds = graphemeBoundaries(lower);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view character
            = std::string_view(lower).substr(bounds[i], bounds[i + 1] - bounds[i]);
        if (characterIsLetter(character) || isApostrophe(character))
            word.append(character);
        else
            finish();
    }
    // Flushes the last run, because the text need not end in a separator.
    finish();
    return out;
}

// Whitespace-only values count as absent, so "  " and null go through the field rules the same
// way.
static std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    std::string text = trimmed(*value);
    if (text.empty())
        return std::nullopt;
    return text;
}

// An accepted entry with the name key of a person (empty for other fields), or nothing when the
// entry is rejected.
struct CheckedItem {
    DraftItem item;
    std::string nameKey;
};

// Each citation must name an allowed id, have a quote of 1 to maxQuoteCharacters graphemes, and
// find that quote in a non-echo window piece with the same id and revision. An empty list passes,
// so the caller enforces that citations are present.
static bool refsQuoteUsablePieces(
    const std::vector<SourceRef>& refs, const ReasoningInput& input, const Evidence& evidence)
{
    return std::ranges::all_of(refs, [&input, &evidence](const SourceRef& ref) {
        if (!input.allowedIDs.contains(ref.id))
            return false;
        if (ref.quote.empty() || graphemeCount(ref.quote) > maxQuoteCharacters)
            return false;
        return std::ranges::any_of(evidence.usablePieces, [&ref](const Source* piece) {
            return piece->id == ref.id && piece->revision == ref.revision
                && containsText(piece->text, ref.quote);
        });
    });
}

static std::optional<CheckedItem> checkedEntry(const WireItem& wire, const ReasoningInput& input,
    const Evidence& evidence, IdentifierSource& ids)
{
    const OpportunityState& state = input.state;
    // An entry is rejected if its text is blank after trimming or longer than
    // RecordDraft::maxTextLength graphemes.
    const std::string text = trimmed(wire.text);
    if (text.empty() || graphemeCount(text) > static_cast<std::size_t>(RecordDraft::maxTextLength))
        return std::nullopt;
    // Only open questions may come without citations, and no entry may exceed RecordDraft::maxRefs
    // citations.
    if (wire.refs.size() > static_cast<std::size_t>(RecordDraft::maxRefs)
        || (wire.refs.empty() && wire.field != DraftField::openQuestion))
        return std::nullopt;
    if (!refsQuoteUsablePieces(wire.refs, input, evidence))
        return std::nullopt;
    if (!premisesCurrent(state, wire.refs, ContestedPremises::refused))
        return std::nullopt;

    const std::optional<std::string> name = trimmedOrAbsent(wire.name);
    const std::optional<std::string> owner = trimmedOrAbsent(wire.owner);
    const std::optional<std::string> date = trimmedOrAbsent(wire.date);
    // A name is required on person entries and forbidden on all others. Owner, date and agreement
    // are allowed only on next steps.
    if (name.has_value() != (wire.field == DraftField::person))
        return std::nullopt;
    if (wire.field != DraftField::nextStep && (owner || date || wire.agreement))
        return std::nullopt;
    if ((owner && graphemeCount(*owner) > maxOwnerCharacters)
        || (date && graphemeCount(*date) > maxDateCharacters)
        || (name && graphemeCount(*name) > maxNameCharacters))
        return std::nullopt;

    const std::string quotes = joinedQuotes(wire.refs);
    // The numbers in the text, name, owner and date are checked against the joined quotes. An
    // uncited open question is checked against the whole window text instead.
    const std::string numbered
        = text + " " + name.value_or("") + " " + owner.value_or("") + " " + date.value_or("");
    if (!numbersWithin(numbered, wire.refs.empty() ? evidence.windowText : quotes))
        return std::nullopt;
    // Adding the name to the known text lets the entry repeat the person's name; the name's own
    // words are checked against the quotes further down.
    std::string known = evidence.windowText + "\n" + name.value_or("");
    // Only the assistance role may draw on what the consultant offers.
    if (wire.field == DraftField::aiRole)
        known += "\n" + evidence.profile;
    if (!introducedSpecifics(text + ". " + owner.value_or("") + ". " + date.value_or(""), known)
             .empty())
        return std::nullopt;

    CheckedItem checked;
    DraftItem& item = checked.item;
    // The id is drawn before the person and next-step checks, so an entry rejected after this
    // point still uses up one id from `ids`.
    item.id = ids.next();
    item.field = wire.field;
    item.text = text;
    item.refs = wire.refs;
    item.status = DraftItemStatus::pending;

    if (wire.field == DraftField::person) {
        // Honorifics are left out of matching but still count toward maxNameWords. For example, if
        // "dr" is in nameHonorifics, "Dr. Ana Ruiz" leaves ana and ruiz to be matched.
        const std::vector<std::string> all = words(*name);
        std::vector<std::string> remaining;
        for (const std::string& word : all) {
            if (!nameHonorifics().contains(word))
                remaining.push_back(word);
        }
        if (remaining.empty() || all.size() > maxNameWords)
            return std::nullopt;
        // Each remaining word must appear as a whole word among the quote words, so a name cannot
        // be pieced together from parts of other words.
        const std::vector<std::string> quoted = words(quotes);
        for (const std::string& word : remaining) {
            if (std::ranges::find(quoted, word) == quoted.end())
                return std::nullopt;
        }
        item.person = DraftPerson { *name, text };
        // The name key joins the remaining words with spaces. "Dr. Ana Ruiz" and "Ana Ruiz" then
        // share the key "ana ruiz", which decodeDraft uses to spot a repeat.
        for (const std::string& word : remaining) {
            if (!checked.nameKey.empty())
                checked.nameKey += ' ';
            checked.nameKey += word;
        }
    }

    if (wire.field == DraftField::nextStep) {
        // A missing agreement is read as proposed. Completed and cancelled steps reject the entry
        // outright.
        Agreement agreement = wire.agreement.value_or(Agreement::proposed);
        if (agreement == Agreement::completed || agreement == Agreement::cancelled)
            return std::nullopt;
        // An agreed or scheduled step that cites nothing from the lead's side is lowered to
        // proposed and marked downgraded, not dropped.
        if (agreement != Agreement::proposed && !citesLeadSide(state, wire.refs)) {
            agreement = Agreement::proposed;
            item.downgraded = true;
        }
        item.nextStep = DraftNextStep { text, owner.value_or(""), agreement, date.value_or("") };
    }

    // A lead-side field without a lead-side citation becomes an open question, with the original
    // field kept in convertedFrom. Other fields, except next steps and open questions, are dropped
    // when they cite only the consultant.
    if (needsLeadSide(wire.field)) {
        if (!citesLeadSide(state, wire.refs)) {
            item.convertedFrom = wire.field;
            item.field = DraftField::openQuestion;
        }
    } else if (wire.field != DraftField::nextStep && wire.field != DraftField::openQuestion
        && citesConsultantOnly(state, wire.refs)) {
        return std::nullopt;
    }

    // draftItemHolds sees the item after any downgrade or conversion. draftSessionID was already
    // confirmed present in decodeDraft.
    if (!draftItemHolds(state, item, *input.draftSessionID))
        return std::nullopt;
    return checked;
}

RecordDraft CoachRequest::decodeDraft(std::string_view answer, const ReasoningInput& input,
    const WallClock& clock, const CaptureClock& captureClock, IdentifierSource& ids)
{
    // The size is checked before parsing, so an oversize answer is never read.
    if (answer.size() >= maxDraftAnswerBytes)
        invalidResponse();
    if (input.profile != ReasoningProfile::draft || !input.draftSessionID)
        invalidResponse();
    // Re-asserts that the call may still be drafted and that the window is still its lines.
    (void)contract(input);

    // Elements come back individually; one that yields no value is counted as absent rather than
    // failing the whole answer.
    std::vector<LenientItem<WireItem>> elements;
    try {
        const Json object = parseJSON(answer);
        if (!object.is_object())
            invalidResponse();
        elements = field<std::vector<LenientItem<WireItem>>>(object, "items");
    } catch (const JSONError&) {
        invalidResponse();
    }
    if (elements.size() > maxDraftAnswerItems)
        invalidResponse();

    // Built once per answer and shared by every entry check.
    Evidence evidence { {}, {},
        ConsultantProfile::sanitized(input.consultantProfile.value_or("")) };
    for (const Source& piece : input.window.sources) {
        // Comparing addresses puts a separator before every piece except the first.
        if (&piece != &input.window.sources.front())
            evidence.windowText += '\n';
        evidence.windowText += piece.text;
        if (!piece.isProbableEcho())
            evidence.usablePieces.push_back(&piece);
    }

    std::vector<DraftItem> kept;
    std::set<std::string> seenNames;
    std::int64_t rejected = 0;
    std::int64_t absent = 0;
    for (const LenientItem<WireItem>& element : elements) {
        if (!element.value) {
            ++absent;
            continue;
        }
        std::optional<CheckedItem> checked = checkedEntry(*element.value, input, evidence, ids);
        // The first mention of a person wins, even over a later, better one.
        if (checked && checked->item.person && !seenNames.insert(checked->nameKey).second)
            checked.reset();
        if (!checked) {
            ++rejected;
            continue;
        }
        // The limits are tried on a copy. An entry that would break them is counted as rejected,
        // while later entries of other fields can still fit.
        std::vector<DraftItem> candidate = kept;
        candidate.push_back(checked->item);
        if (!RecordDraft::withinLimits(candidate)) {
            ++rejected;
            continue;
        }
        kept = std::move(candidate);
    }

    // One key per distinct source revision, in window order; a revision that appears twice is
    // listed once.
    std::vector<std::string> sourceKeys;
    for (const Source& piece : input.window.sources) {
        std::string key = sourceRevisionKey(piece.id, piece.revision);
        if (std::ranges::find(sourceKeys, key) == sourceKeys.end())
            sourceKeys.push_back(std::move(key));
    }

    RecordDraft draft;
    draft.id = ids.next();
    draft.opportunityID = input.state.id;
    draft.sessionID = *input.draftSessionID;
    draft.sourceKeys = std::move(sourceKeys);
    draft.createdAt = clock.now();
    draft.items = std::move(kept);
    // droppedCount adds entries that failed a check or the limits to elements that yielded no
    // value.
    draft.droppedCount = rejected + absent;

    // A draft the engine would refuse is no answer: the trial runs on a copy and is discarded.
    OpportunityEngine trial(input.state, clock, captureClock, ids);
    // Any EngineError from send reaches the caller. The draft returned is the one built above,
    // untouched by the trial.
    trial.send(commands::RecordDraft { draft });
    return draft;
}

RecordDraft ProviderRequest::decodeDraft(std::string_view body, const ReasoningInput& input,
    AIProvider provider, std::optional<std::string_view> model, const WallClock& clock,
    const CaptureClock& captureClock, IdentifierSource& ids)
{
    // answerText runs first, so the provider's size, error and completion failures come before any
    // draft check.
    const std::string text = answerText(body, provider, model);
    return CoachRequest::decodeDraft(text, input, clock, captureClock, ids);
}

} // namespace norvail
