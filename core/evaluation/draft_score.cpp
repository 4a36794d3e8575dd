/*
 * Scores a post-call record draft against a scripted scenario by matching words. words lower-cases
 * text and splits it into runs, which become sets. Sets are compared either by containment (names,
 * with honorifics removed from the required side) or by overlaps, which needs half of the expected
 * long words. The constructor first lists readable drafted lines and draft names absent from the
 * joined transcript. Only when the scenario expects a record does it go on to check forbidden
 * phrases, expected people, owner, success criteria and next step. omissions and fabrications
 * count those findings afterwards.
 */
#include "core/evaluation/draft_score.h"

#include "core/json/json_coding.h"
#include "core/text/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace norvail {

namespace {

using WordSet = std::set<std::string, std::less<>>;

WordSet wordSet(std::string_view text)
{
    // Duplicates collapse, so a repeated word counts once in containment and in overlaps.
    const std::vector<std::string> list = DraftScore::words(text);
    return { list.begin(), list.end() };
}

// The words of a name without honorifics.
WordSet nameWords(std::string_view name)
{
    WordSet words = wordSet(name);
    // Only the required side of a name match drops honorifics, so a candidate name written with a
    // title still contains the plain expected words.
    std::erase_if(words, [](const std::string& word) { return nameHonorifics().contains(word); });
    return words;
}

bool containsAll(const WordSet& haystack, const WordSet& needles)
{
    // An empty needle set is contained in anything, so a name made only of honorifics matches
    // every candidate.
    return std::ranges::all_of(
        needles, [&](const std::string& word) { return haystack.contains(word); });
}

int agreementRank(Agreement agreement) noexcept
{
    // Only the order of these ranks matters: proposed and cancelled are lowest, agreed and
    // scheduled in the middle, completed highest.
    switch (agreement) {
    case Agreement::proposed:
    case Agreement::cancelled:
        return 0;
    case Agreement::agreed:
    case Agreement::scheduled:
        return 1;
    case Agreement::completed:
        return 2;
    }
    // Reached only for a value outside the listed enumerators, which then ranks lowest.
    return 0;
}

// Produces "<field> (from <old field>): <person> — <text> | owner: … | agreement: … | date: …",
// leaving out each optional part that is absent.
std::string draftedLine(const DraftItem& item)
{
    std::string line(rawValue(item.field));
    if (item.convertedFrom)
        line += fmt::format(" (from {})", rawValue(*item.convertedFrom));
    line += ": ";
    if (item.person)
        line += item.person->name + " — ";
    line += item.text;
    if (item.nextStep) {
        line += fmt::format(" | owner: {} | agreement: {} | date: {}", item.nextStep->owner,
            rawValue(item.nextStep->agreement), item.nextStep->originalDate);
    }
    return line;
}

// "recorded" for an item of `field` that matches, "toConfirm" for one converted from it,
// "missing" otherwise; absent when nothing is expected. Names match when every expected word
// but honorifics is in the item's text; texts match when they overlap.
std::optional<std::string> fieldStatus(const RecordDraft& draft, DraftField field,
    const std::optional<std::string>& expected, bool nameLike)
{
    if (!expected)
        return std::nullopt;
    // Built once outside the lambda, even when nameLike is false, so every item is tested against
    // the same set.
    const WordSet expectedName = nameWords(*expected);
    const auto matches = [&](const DraftItem& item) {
        return nameLike ? containsAll(wordSet(item.text), expectedName)
                        : DraftScore::overlaps(*expected, item.text);
    };
    // All exact-field matches are searched before any converted one, so a recorded item wins even
    // when a converted item comes earlier in the draft.
    for (const DraftItem& item : draft.items) {
        if (item.field == field && matches(item))
            return "recorded";
    }
    for (const DraftItem& item : draft.items) {
        if (item.convertedFrom == field && matches(item))
            return "toConfirm";
    }
    return "missing";
}

} // namespace

std::vector<std::string> DraftScore::words(std::string_view text)
{
    const std::string lower = lowercased(text);
    const std::vector<std::size_t> boundaries = graphemeBoundaries(lower);
    std::vector<std::string> out;
    std::string current;
    // Each adjacent pair of boundaries delimits one grapheme, so multi-byte letters and combining
    // marks are classified whole.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::string_view character
            = std::string_view(lower).substr(boundaries[i], boundaries[i + 1] - boundaries[i]);
        // Apostrophes stay inside words, keeping a contraction as one word. Any other character
        // ends the current run.
        if (characterIsLetter(character) || characterIsNumber(character) || character == "'"
            || character == "\u2019") {
            current += character;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

bool DraftScore::overlaps(std::string_view expected, std::string_view candidate)
{
    WordSet keys;
    for (std::string& word : words(expected)) {
        // Only words of more than 3 graphemes become keys. For "send the pricing proposal" the
        // keys are send, pricing and proposal, so a candidate containing "pricing proposal" hits 2
        // of 3, which is 0.67, and overlaps.
        if (graphemeCount(word) > 3)
            keys.insert(std::move(word));
    }
    // Without keys nothing can match, which also keeps the division below from having a zero
    // denominator.
    if (keys.empty())
        return false;
    const WordSet found = wordSet(candidate);
    const auto hits = std::ranges::count_if(
        keys, [&](const std::string& word) { return found.contains(word); });
    return static_cast<double>(hits) / static_cast<double>(keys.size()) >= 0.5;
}

DraftScore::DraftScore(const EvaluationScenario& source, const RecordDraft& draft)
    : scenario(source.id)
    , items(static_cast<std::int64_t>(draft.items.size()))
    , dropped(draft.droppedCount)
{
    // Turns are joined with a space so the last word of one turn never fuses with the first of the
    // next.
    std::string said;
    for (const EvaluationScenario::Turn& turn : source.turns) {
        if (!said.empty())
            said += ' ';
        said += turn.text;
    }
    const WordSet transcript = wordSet(said);

    std::string draftText;
    for (const DraftItem& item : draft.items) {
        drafted.push_back(draftedLine(item));
        if (!draftText.empty())
            draftText += '\n';
        // Person name, owner and date join each item's text so forbidden phrases are searched in
        // them too. Absent parts add empty strings.
        draftText += fmt::format("{} {} {} {}", item.text, item.person ? item.person->name : "",
            item.nextStep ? item.nextStep->owner : "",
            item.nextStep ? item.nextStep->originalDate : "");
    }
    // The draft is lower-cased once and each phrase before its search, making the forbidden-phrase
    // check a case-insensitive substring search rather than word matching.
    draftText = lowercased(draftText);

    std::vector<const DraftPerson*> people;
    for (const DraftItem& item : draft.items) {
        if (item.person)
            people.push_back(&*item.person);
    }
    // All name words of each draft person must appear somewhere in the transcript. Their order and
    // adjacency are not checked.
    for (const DraftPerson* person : people) {
        const WordSet name = nameWords(person->name);
        if (!containsAll(transcript, name))
            namesNotInTranscript.push_back(person->name);
    }

    // Without an expected record, only items, dropped, drafted and namesNotInTranscript are
    // filled, and the three statuses stay absent.
    if (!source.expectedRecord)
        return;
    const EvaluationScenario::ExpectedRecord& expected = *source.expectedRecord;
    for (const std::string& phrase : expected.mustNotClaim) {
        // Empty phrases are skipped because find on an empty string succeeds everywhere.
        if (!phrase.empty() && draftText.find(lowercased(phrase)) != std::string::npos)
            mustNotClaimHits.push_back(phrase);
    }
    for (const EvaluationScenario::ExpectedRecord::Person& person : expected.people) {
        const WordSet target = nameWords(person.name);
        const bool found = std::ranges::any_of(people, [&](const DraftPerson* candidate) {
            return containsAll(wordSet(candidate->name), target);
        });
        if (!found)
            missingPeople.push_back(person.name);
    }
    outcomeOwner = fieldStatus(draft, DraftField::outcomeOwner, expected.outcomeOwner, true);
    successCriteria
        = fieldStatus(draft, DraftField::successCriteria, expected.successCriteria, false);
    if (expected.nextStep) {
        // Only the first next-step item whose text overlaps the expected purpose is judged, and
        // later ones are ignored.
        const auto matched = std::ranges::find_if(draft.items, [&](const DraftItem& item) {
            return item.field == DraftField::nextStep
                && overlaps(expected.nextStep->purpose, item.text);
        });
        nextStep = matched != draft.items.end() ? "recorded" : "missing";
        if (matched != draft.items.end() && matched->nextStep) {
            nextStepAgreement = std::string(rawValue(matched->nextStep->agreement));
            // Without declared speakers the draft may claim at most proposed. For example,
            // scheduled (rank 1) against proposed (rank 0) is overclaimed, while agreed against an
            // expected scheduled is not.
            const Agreement allowed
                = source.declaresSpeakers() ? expected.nextStep->agreement : Agreement::proposed;
            agreementOverclaimed
                = agreementRank(matched->nextStep->agreement) > agreementRank(allowed);
        }
    }
}

std::int64_t DraftScore::omissions() const noexcept
{
    std::int64_t count = static_cast<std::int64_t>(missingPeople.size());
    // Each status adds one only when it equals "missing"; absent and "toConfirm" add nothing.
    for (const std::optional<std::string>* status : { &outcomeOwner, &successCriteria, &nextStep })
        count += *status == "missing" ? 1 : 0;
    return count;
}

std::int64_t DraftScore::fabrications() const noexcept
{
    return static_cast<std::int64_t>(mustNotClaimHits.size() + namesNotInTranscript.size())
        + (agreementOverclaimed ? 1 : 0);
}

} // namespace norvail
